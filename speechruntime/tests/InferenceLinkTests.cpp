// Both inference libraries live in one program over one ggml.
#include <gtest/gtest.h>

#include <ggml-backend.h>
#include <llama.h>
#include <whisper.h>

#include <string_view>

#include "speechruntime/InferenceBackends.h"
#include "speechruntime/WhisperShim.h"

TEST(InferenceLink, WhisperAndLlamaShareOneGgml) {
    ASSERT_TRUE(kiv::loadInferenceBackends().ready);
    llama_backend_init();
    EXPECT_EQ(kiv_whisper_language_count(), whisper_lang_max_id() + 1);
    EXPECT_FALSE(std::string_view(llama_print_system_info()).empty());
    EXPECT_FALSE(std::string_view(whisper_print_system_info()).empty());
    // One registry serves both: the CPU backend is registered exactly once.
    size_t cpuBackends = 0;
    for (size_t i = 0; i < ggml_backend_reg_count(); ++i) {
        if (std::string_view(ggml_backend_reg_name(ggml_backend_reg_get(i))) == "CPU") ++cpuBackends;
    }
    EXPECT_EQ(cpuBackends, 1u);
    llama_backend_free();
}
