target_link_libraries(${target} PRIVATE Qt6::Gui Qt6::OpenGL OpenGL::GL)
