# Sources are found by folder: a file under a folder named win32/ is built
# only for Windows, one under posix/ only for the native build, and every
# other file on both.
function(torva_glob_sources out)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
    foreach(f IN LISTS found)
      if(WIN32 AND f MATCHES "/posix/")
        continue()
      endif()
      if(NOT WIN32 AND f MATCHES "/win32/")
        continue()
      endif()
      list(APPEND result ${f})
    endforeach()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()
