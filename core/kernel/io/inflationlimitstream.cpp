/*
 * Passes the parent stream's decompressed bytes on to the reader and counts them against a budget
 * fixed at construction. Each read is sized by what remains of that budget. The read that finds
 * more data than that delivers the remainder, logs once and latches the failure, so later reads
 * return nothing.
 */
#include "kernel/io/inflationlimitstream.h"

#include "base/loghelper.h"

#include <algorithm>

namespace KELO {

InflationLimitStream::InflationLimitStream(wxInputStream* source, const wxString& fileName_, std::uint64_t compressedBytes_)
    : wxFilterInputStream(source), fileName(fileName_), compressedBytes(compressedBytes_), limit(InflationLimit(compressedBytes_))
{
}

size_t InflationLimitStream::OnSysRead(void* buffer, size_t size)
{
    if (exceeded) {
        m_lasterror = wxSTREAM_READ_ERROR;
        return 0;
    }
    // One byte beyond the limit is asked for, so that a file of exactly its limit still ends cleanly.
    const std::uint64_t room = limit - delivered;
    // With 536 bytes of room and a 4096-byte request, 537 are asked for: getting 537 proves the
    // overrun, getting 536 does not.
    const size_t asked = size_t(std::min<std::uint64_t>(size, room + 1));
    m_parent_i_stream->Read(buffer, asked);
    const size_t got = m_parent_i_stream->LastRead();
    if (got > room) {
        exceeded = true;
        m_lasterror = wxSTREAM_READ_ERROR;
        LogHelper("<IOModule>File '" + fileName +
                      wxString::Format("' inflates to more than %llu bytes, the limit for a file of %llu bytes (%llu times "
                                       "its size, at most %llu bytes): it is not read further",
                                       static_cast<unsigned long long>(limit), static_cast<unsigned long long>(compressedBytes),
                                       static_cast<unsigned long long>(INFLATION_RATIO_LIMIT),
                                       static_cast<unsigned long long>(INFLATION_ABSOLUTE_LIMIT)),
                  LOG_ERROR);
        // Brings delivered exactly to limit, never past it, so the unsigned subtraction for room
        // cannot wrap.
        delivered += room;
        return size_t(room);
    }
    delivered += got;
    // An empty read without a parent error becomes end of file; a real error is passed on.
    if (got == 0) m_lasterror = m_parent_i_stream->GetLastError() == wxSTREAM_NO_ERROR ? wxSTREAM_EOF : m_parent_i_stream->GetLastError();
    return got;
}

}  // namespace KELO
