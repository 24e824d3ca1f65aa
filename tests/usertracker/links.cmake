target_link_libraries(${target} PRIVATE trellan_usertracker_core trellan_evaluation)
add_dependencies(${target} TrellanUserTracker TrellanVirtualCamera track-eval)
