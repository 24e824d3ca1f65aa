# trellan_layer(NAME DIR [DEPS ...]): a static library made of every .cpp in DIR
# (and its subfolders), so adding a file to a layer needs no build edit. A layer's
# programs/ folder holds programs of its own, not library code.
function(trellan_layer name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/programs/")
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()
