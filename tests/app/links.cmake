# The application tests load the scripted user, virtual camera and user tracker modules
# and make recordings with the scene tool.
add_dependencies(${target} scene-record TrellanVirtualCamera TrellanUserTracker TrellanScriptedUser)
