kiv_add_bench(bench_conversation_view SOURCES ${CMAKE_CURRENT_LIST_DIR}/ConversationViewBench.cpp
  DEPS kiv_localmodel_chat_view)
