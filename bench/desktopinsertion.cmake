# Capture and direct insertion against the Qt target window on a private desktop (Xvfb and the
# accessibility bus, started by the program itself).
if(TARGET kiv_hotkeysinsertion AND TARGET kiv_testsupport)
  kiv_add_bench(bench_desktop_insertion SOURCES ${CMAKE_CURRENT_LIST_DIR}/DesktopInsertionBench.cpp
    DEPS kiv_hotkeysinsertion kiv_testsupport)
endif()
