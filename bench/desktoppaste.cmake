# The paste route into the Qt target window on a private desktop (Xvfb and the buses, started by
# the program itself), with the real clipboard through Qt and the key events through XTest.
if(TARGET kiv_hotkeysinsertion AND TARGET kiv_platform_qt AND TARGET kiv_testsupport)
  kiv_add_bench(bench_desktop_paste SOURCES ${CMAKE_CURRENT_LIST_DIR}/DesktopPasteBench.cpp
    DEPS kiv_hotkeysinsertion kiv_platform_qt kiv_testsupport)
endif()
