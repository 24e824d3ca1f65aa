# Memory check: chosen create/release-cycle cases of test_tracking, each run once under
# valgrind (one process per case, as ctest runs them). Leaks and invalid accesses fail
# the test; OpenNI's own leaks are suppressed in valgrind.supp.
find_program(TRELLAN_VALGRIND valgrind)
if(TRELLAN_VALGRIND AND NOT TRELLAN_SANITIZE)
  set(tracking_memcheck_cases
    DeviceInit.ImageAndDepthAtVgaBindsSetsModesAndMakesBuffers
    DeviceInit.ResolutionChangeRemakesColourAndDepthBuffers
    CameraDevices.TwoCamerasWithRefusedModes
    CameraDevices.ReleaseAndCreateAgain
    Playback.RoundTripWithUserAndSceneGenerators
    Recorder.StatesDecideWhatIsWritten
    CalibrationScripted.SavedCalibrationServesLaterUsers
    Calibration.NoPoseRoadCalibratesThenTracks
    FrameSizes.EveryKindFollowsItsFramesUpAndDown
    FrameSizes.InfraredLargerThanTheColourPictureAfterSetResolution
    FrameSizes.ManagerBuffersGrowWithTheFrames
    FrameSizes.RecordingWhoseSizesChangePartWayPlaysToItsEnd)
  foreach(case ${tracking_memcheck_cases})
    add_test(NAME memcheck.${case}
      COMMAND ${TRELLAN_VALGRIND} --error-exitcode=1 --leak-check=full --child-silent-after-fork=yes
              --errors-for-leak-kinds=definite --show-leak-kinds=definite
              --suppressions=${CMAKE_CURRENT_LIST_DIR}/valgrind.supp
              $<TARGET_FILE:${target}> --gtest_filter=${case})
    set_tests_properties(memcheck.${case} PROPERTIES TIMEOUT 300 LABELS "tracking;memcheck")
  endforeach()
endif()
