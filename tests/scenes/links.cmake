# The scene tests run the recording tool and load the virtual camera module.
add_dependencies(${target} scene-record TrellanVirtualCamera)
