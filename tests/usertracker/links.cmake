target_link_libraries(${target} PRIVATE trellan_usertracker_core)
add_dependencies(${target} TrellanUserTracker TrellanVirtualCamera track-eval)
