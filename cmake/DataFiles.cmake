# veldoran_cp932_data(<target> <source in UTF-8> <destination>): the build writes a data file
# in CP932, as the game reads it. The source stays UTF-8 so anyone can edit it.
find_program(ICONV_EXECUTABLE iconv REQUIRED)
function(veldoran_cp932_data target source destination)
  add_custom_command(
    OUTPUT ${destination}
    COMMAND ${ICONV_EXECUTABLE} -f UTF-8 -t CP932 ${source} -o ${destination}
    DEPENDS ${source}
    COMMENT "Writing ${destination} in CP932"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${destination})
endfunction()
