# Headers that nearly every file reads (directly or through the layer's own headers), compiled once
# per target instead of once per file: on a two-core machine the build spent most of its time
# parsing them again.
option(TPX_PCH "Precompiled headers" ON)
set(TPX_PCH_BASE <memory> <optional> <functional> <variant> <vector> <chrono> <QString> <QStringList>
    <QList> <QHash> <QObject> <QPointer> <QTimer> <QDateTime> <nlohmann/json.hpp> <QCoro/QCoroTask>)
set(TPX_PCH_WIDGETS <QWidget> <QLabel> <QVBoxLayout> <QHBoxLayout> <QPainter> <QToolButton>)
set(TPX_PCH_TESTS <gtest/gtest.h> <gmock/gmock.h> <QTest> <QSignalSpy>)
function(tpx_precompile target)
    if(TPX_PCH)
        target_precompile_headers(${target} PRIVATE ${ARGN})
    endif()
endfunction()

# One static library per layer. Each layer links only the layers below it, so a header of a higher
# layer is not on a lower layer's include path and its symbols are not on its link line.
# Sources are collected by glob so a new file needs no CMake change.
function(tpx_layer name)
    cmake_parse_arguments(L "" "" "DEPENDS;QT;EXTRA" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
    list(TRANSFORM L_QT PREPEND Qt6:: OUTPUT_VARIABLE qt_targets)
    if(NOT sources)
        # A layer with nothing in it yet still passes its dependencies on.
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src/${name})
        target_link_libraries(${name} INTERFACE ${L_DEPENDS} ${qt_targets} ${L_EXTRA})
        return()
    endif()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src/${name})
    target_link_libraries(${name} PUBLIC ${L_DEPENDS} ${qt_targets} ${L_EXTRA})
    tpx_include_fragments(${CMAKE_CURRENT_SOURCE_DIR} ${name})
    if(Widgets IN_LIST L_QT)
        tpx_precompile(${name} ${TPX_PCH_BASE} ${TPX_PCH_WIDGETS})
    else()
        tpx_precompile(${name} ${TPX_PCH_BASE})
    endif()
endfunction()

# A feature folder that needs more than its layer links (a system library, a resource) says so in
# its own deps.cmake, where TARGET names the layer's (or the layer's tests') target.
macro(tpx_include_fragments dir target)
    file(GLOB _fragments CONFIGURE_DEPENDS ${dir}/*/deps.cmake)
    foreach(_fragment ${_fragments})
        set(TARGET ${target})
        include(${_fragment})
    endforeach()
endmacro()

# Test code (the tests, the sandbox service, the far-end phone) keeps AddressSanitizer but not
# UndefinedBehaviorSanitizer: that more than halved the compile time of the template-heavy test
# files, and the product code the tests exercise keeps the checks.
function(tpx_test_code)
    foreach(target ${ARGN})
        if(TPX_SANITIZE)
            target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
        endif()
    endforeach()
endfunction()

# One GoogleTest executable per layer: every *_test.cpp under tests/<layer>.
function(tpx_layer_tests layer)
    cmake_parse_arguments(T "" "" "DEPENDS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${layer}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${layer}/*.h)
    if(NOT sources)
        return()
    endif()
    add_executable(${layer}_tests ${sources})
    target_link_libraries(${layer}_tests PRIVATE ${layer} test_support ${T_DEPENDS})
    tpx_include_fragments(${CMAKE_CURRENT_SOURCE_DIR}/${layer} ${layer}_tests)
    tpx_precompile(${layer}_tests ${TPX_PCH_BASE} ${TPX_PCH_WIDGETS} ${TPX_PCH_TESTS})
    tpx_test_code(${layer}_tests)
    gtest_discover_tests(${layer}_tests
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        DISCOVERY_TIMEOUT 60
        DISCOVERY_MODE PRE_TEST)
endfunction()
