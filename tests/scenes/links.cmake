# The scene tests run the recording tool, load the virtual camera module and play scenes
# through the user tracker.
add_dependencies(${target} scene-record TrellanVirtualCamera TrellanUserTracker)
