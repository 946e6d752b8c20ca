# Run by the build (cmake -P): fails when a file of one layer includes a header of a layer above it.
#   DIR        the layer's folder
#   FORBIDDEN  the folders (under core/) of the layers above, separated by commas
#   STAMP      touched when every include is allowed
file(GLOB_RECURSE files ${DIR}/*.h ${DIR}/*.cpp)
string(REPLACE "," ";" forbidden "${FORBIDDEN}")
set(failed FALSE)
foreach(file ${files})
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${includes})
    foreach(layer ${forbidden})
      if(line MATCHES "#[ \t]*include[ \t]*\"${layer}/")
        message(SEND_ERROR "${file}: '${line}' reaches up into core/${layer}; a layer includes only its own "
                           "headers and those of the layers below it")
        set(failed TRUE)
      endif()
    endforeach()
  endforeach()
endforeach()
if(NOT failed)
  file(TOUCH ${STAMP})
endif()
