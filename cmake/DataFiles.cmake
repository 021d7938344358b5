# veldoran_deliver(<target> <path>...): the files (or a folder) that <target> puts into the
# runnable folder. Exactly these make the runnable folder's delivered copy (cmake/Packaging.cmake),
# and <target> is part of the target veldoran_runnable.
function(veldoran_deliver target)
  set_property(GLOBAL APPEND PROPERTY VELDORAN_DELIVERING_TARGETS ${target})
  set_property(GLOBAL APPEND PROPERTY VELDORAN_DELIVERED_PATHS ${ARGN})
endfunction()

# veldoran_cp932_data(<target> <source in UTF-8> <destination>): the build writes a data file
# of the runnable folder in CP932, as the game reads it. The source stays UTF-8 so anyone can
# edit it.
find_program(ICONV_EXECUTABLE iconv REQUIRED)
function(veldoran_cp932_data target source destination)
  add_custom_command(
    OUTPUT ${destination}
    COMMAND ${ICONV_EXECUTABLE} -f UTF-8 -t CP932 ${source} -o ${destination}
    DEPENDS ${source}
    COMMENT "Writing ${destination} in CP932"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${destination})
  veldoran_deliver(${target} ${destination})
endfunction()
