# The regression tests render clips with the scene tool and score them with track-eval
# through the user tracker module.
add_dependencies(${target} scene-record track-eval TrellanUserTracker)
