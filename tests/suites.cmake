# Adds the main test program's tests to ctest one suite at a time, when ctest runs (included through the test
# folder's TEST_INCLUDE_FILES, with the variables below set by tests/CMakeLists.txt). Each test named in
# WENLOX_SUITES_ALONE is left out of its suite, for the program's own discovery to add alone.
#
#   WENLOX_SUITES_PROGRAM      the test program
#   WENLOX_SUITES_FOLDER       where its tests run
#   WENLOX_SUITES_LISTED       the file of add_test calls this writes, kept while it is newer than the program
#   WENLOX_SUITES_ALONE        gtest filter patterns, colon separated
#   WENLOX_SUITES_ENVIRONMENT  the tests' environment
#   WENLOX_SUITES_LIMIT        seconds the listing, and each test of a suite, is given
#
# Starting the sanitized program costs more than most tests do, so a suite's tests share one start. Each test
# of a suite keeps the time limit it had on its own.

if(NOT EXISTS "${WENLOX_SUITES_PROGRAM}")
    add_test(wenlox_tests_NOT_BUILT wenlox_tests_NOT_BUILT)
    return()
endif()

if(NOT EXISTS "${WENLOX_SUITES_LISTED}" OR
   NOT "${WENLOX_SUITES_LISTED}" IS_NEWER_THAN "${WENLOX_SUITES_PROGRAM}" OR
   NOT "${WENLOX_SUITES_LISTED}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}")
    execute_process(COMMAND "${WENLOX_SUITES_PROGRAM}" --gtest_list_tests
        WORKING_DIRECTORY "${WENLOX_SUITES_FOLDER}"
        TIMEOUT ${WENLOX_SUITES_LIMIT}
        OUTPUT_VARIABLE listed
        ERROR_VARIABLE said
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${WENLOX_SUITES_PROGRAM} could not list its tests (${result}):\n${listed}${said}")
    endif()

    # The alone patterns as regular expressions: `*` any run of characters, `?` one, the rest as it stands.
    string(REPLACE ":" ";" patterns "${WENLOX_SUITES_ALONE}")
    set(alone)
    foreach(pattern IN LISTS patterns)
        string(REGEX REPLACE "([][.+^$(){}|\\\\])" "\\\\\\1" pattern "${pattern}")
        string(REPLACE "*" ".*" pattern "${pattern}")
        string(REPLACE "?" "." pattern "${pattern}")
        list(APPEND alone "^${pattern}$")
    endforeach()

    # What a test's parameters print after `#` may hold anything, a list's separator included: only names are read.
    string(REPLACE ";" "" listed "${listed}")
    string(REPLACE "\n" ";" lines "${listed}")
    set(suites)
    foreach(line IN LISTS lines)
        if(line MATCHES "^([^ #]+)\\.")
            set(suite "${CMAKE_MATCH_1}")
        elseif(line MATCHES "^  ([^ #]+)" AND DEFINED suite)
            set(test "${suite}.${CMAKE_MATCH_1}")
            set(kept TRUE)
            foreach(pattern IN LISTS alone)
                if(test MATCHES "${pattern}")
                    set(kept FALSE)
                endif()
            endforeach()
            if(kept)
                if(NOT DEFINED count_${suite})
                    list(APPEND suites "${suite}")
                    set(count_${suite} 0)
                endif()
                math(EXPR count_${suite} "${count_${suite}} + 1")
            endif()
        elseif(NOT line STREQUAL "" AND NOT line MATCHES "^Running main\\(\\) from ")
            # A test this cannot read would never run, and nothing would say so.
            message(FATAL_ERROR "${WENLOX_SUITES_PROGRAM} listed a line that names no suite or test: ${line}")
        endif()
    endforeach()

    set(written "")
    foreach(suite IN LISTS suites)
        set(filter "${suite}.*")
        if(WENLOX_SUITES_ALONE)
            string(APPEND filter ":-${WENLOX_SUITES_ALONE}")
        endif()
        math(EXPR limit "${WENLOX_SUITES_LIMIT} * ${count_${suite}}")
        string(APPEND written
            "add_test([==[${suite}.*]==] [==[${WENLOX_SUITES_PROGRAM}]==] [==[--gtest_filter=${filter}]==])\n"
            "set_tests_properties([==[${suite}.*]==] PROPERTIES WORKING_DIRECTORY [==[${WENLOX_SUITES_FOLDER}]==]"
            " TIMEOUT ${limit} ENVIRONMENT [==[${WENLOX_SUITES_ENVIRONMENT}]==])\n")
    endforeach()
    file(WRITE "${WENLOX_SUITES_LISTED}" "${written}")
endif()
include("${WENLOX_SUITES_LISTED}")
