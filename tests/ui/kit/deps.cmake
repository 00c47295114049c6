# A translation table of the view-kit tests' own ("kit-test"), so the tests can tell a translated
# text from one shown as given.
qt_add_resources(${TARGET} ui_kit_test_assets PREFIX / BASE ${CMAKE_CURRENT_LIST_DIR}
    FILES ${CMAKE_CURRENT_LIST_DIR}/assets/translations/kit-test.json)
