# The desktop's calendar service (Evolution Data Server) on a private session bus that the
# program starts itself: the default calendar's lookup and one save, with and without the service.
if(TARGET kiv_platform AND TARGET kiv_testsupport)
  kiv_add_bench(bench_calendarstore SOURCES ${CMAKE_CURRENT_LIST_DIR}/CalendarStoreBench.cpp
    DEPS kiv_platform kiv_testsupport)
endif()
