# The shell tests start the program, play recordings made by the scene tool and run the
# user tracker in front of the virtual camera; X11 closes the program's window.
target_link_libraries(${target} PRIVATE Qt6::Test X11)
add_dependencies(${target} trellan scene-record TrellanVirtualCamera TrellanUserTracker)
