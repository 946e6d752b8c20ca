#!/bin/sh
# The ray tracer's kernel sources are compiled for AVX2. A function with vague linkage (an inline
# function, a template instance, a vtable) defined in one of them may be the copy the linker keeps for
# the whole program, which would then need AVX2 where it must not. Only the SIMD wrappers, which no
# baseline code uses, may be defined so there.
# Usage: kernelsymbols.sh "<object files separated by ;>"
status=0
found=0
for object in $(echo "$1" | tr ';' ' '); do
    case "$object" in
    *packettraversal.cpp.o | *triangletests.cpp.o) ;;
    *) continue ;;
    esac
    found=$((found + 1))
    shared=$(nm -C --defined-only "$object" | awk '$2 ~ /^[WVuw]$/' | cut -d' ' -f3- |
        grep -v -e '^KELO::Simd::' -e '^DW\.ref\.__gxx_personality_v0$')
    if [ -n "$shared" ]; then
        echo "$object defines code other files may share, compiled for AVX2:"
        echo "$shared"
        status=1
    fi
done
if [ "$found" -ne 2 ]; then
    echo "expected the two kernel objects, found $found"
    status=1
fi
exit $status
