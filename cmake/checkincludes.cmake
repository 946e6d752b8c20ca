# Run by the build (cmake -P): fails when a file includes a header it may not use.
#   DIR        the folder whose files are checked, with its subfolders unless FLAT is on
#   FLAT       ON: only the files directly in DIR
#   FORBIDDEN  include paths the files may not start with, separated by commas; one ending in "*" stands
#              for the headers directly in that folder ("raytracer/*": raytracer/raytracer.h, not
#              raytracer/core/bvh/bvhtop.h)
if(FLAT)
  file(GLOB files ${DIR}/*.h ${DIR}/*.cpp)
else()
  file(GLOB_RECURSE files ${DIR}/*.h ${DIR}/*.cpp)
endif()
string(REPLACE "," ";" forbidden "${FORBIDDEN}")
set(patterns)
foreach(prefix ${forbidden})
  string(REPLACE "." "\\." escaped "${prefix}")
  if(escaped MATCHES "\\*$")
    string(REGEX REPLACE "\\*$" "[^/\"]+\"" escaped "${escaped}")
  endif()
  list(APPEND patterns "${escaped}")
endforeach()
foreach(file ${files})
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${includes})
    set(index 0)
    foreach(pattern ${patterns})
      if(line MATCHES "#[ \t]*include[ \t]*\"${pattern}")
        list(GET forbidden ${index} prefix)
        message(SEND_ERROR "${file}: '${line}' reaches ${prefix}, which its folder may not include (the order "
                           "is in DEVELOPERS.md)")
      endif()
      math(EXPR index "${index} + 1")
    endforeach()
  endforeach()
endforeach()
