if(TARGET kiv_localmodel_history)
  kiv_add_bench(bench_conversation_persistence
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ConversationPersistenceBench.cpp
    DEPS kiv_localmodel_history)
endif()
