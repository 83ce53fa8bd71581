#include "speechruntime/WhisperShim.h"

#include "speechruntime/InferenceBackends.h"

#include <stdint.h>
#include <stdlib.h>

#include <whisper.h>

struct kiv_whisper_context {
    struct whisper_context *whisper;
};

/* Language identification looks at no more than 30 s of 16 kHz audio. */
enum { kiv_detection_sample_limit = 480000 };

kiv_whisper_context *kiv_whisper_context_create(const char *model_path) {
    if (model_path == NULL) {
        return NULL;
    }
    /* Without a CPU module whisper.cpp has nothing to run the model on. */
    if (!kiv_inference_backends_load()) {
        return NULL;
    }
    struct whisper_context_params params = whisper_context_default_params();
    params.use_gpu = true;
    params.flash_attn = true;
    struct whisper_context *whisper = whisper_init_from_file_with_params(model_path, params);
    if (whisper == NULL) {
        return NULL;
    }
    kiv_whisper_context *holder = calloc(1, sizeof *holder);
    if (holder == NULL) {
        whisper_free(whisper);
        return NULL;
    }
    holder->whisper = whisper;
    return holder;
}

void kiv_whisper_context_free(kiv_whisper_context *context) {
    if (context == NULL) {
        return;
    }
    if (context->whisper != NULL) {
        whisper_free(context->whisper);
    }
    free(context);
}

kiv_whisper_profile kiv_whisper_decode_profile(void) {
    kiv_whisper_profile profile = {
        .strategy = 1,
        .beam_size = 5,
        .best_of = 5,
        .temperature = 0.0f,
        .temperature_increment = 0.2f,
        .entropy_threshold = 2.4f,
        .log_probability_threshold = -1.0f,
        .no_speech_threshold = 0.6f,
        .no_context = true,
        .no_timestamps = false,
        .suppress_blank = true,
        .suppress_non_speech_tokens = true,
    };
    return profile;
}

int32_t kiv_whisper_transcribe(kiv_whisper_context *context, const float *samples,
                               int32_t sample_count, const char *language,
                               const char *initial_prompt, int32_t thread_count,
                               kiv_whisper_abort_callback abort_callback, void *user_data) {
    if (context == NULL || initial_prompt == NULL || language == NULL || sample_count < 1 ||
        samples == NULL || context->whisper == NULL) {
        return -1;
    }
    /* Keep in step with kiv_whisper_decode_profile. */
    struct whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_BEAM_SEARCH);
    params.n_threads = thread_count;
    params.translate = false;
    params.no_context = true;
    params.no_timestamps = false;
    params.single_segment = false;
    params.print_special = false;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    params.token_timestamps = false;
    params.debug_mode = false;
    params.tdrz_enable = false;
    params.initial_prompt = initial_prompt;
    params.carry_initial_prompt = false;
    params.language = language;
    params.detect_language = false;
    params.suppress_blank = true;
    params.suppress_nst = true;
    params.temperature = 0.0f;
    params.temperature_inc = 0.2f;
    params.entropy_thold = 2.4f;
    params.logprob_thold = -1.0f;
    params.no_speech_thold = 0.6f;
    params.greedy.best_of = 5;
    params.beam_search.beam_size = 5;
    params.abort_callback = abort_callback;
    params.abort_callback_user_data = user_data;
    params.vad = false;
    params.vad_model_path = NULL;
    return whisper_full(context->whisper, params, samples, sample_count);
}

int32_t kiv_whisper_segment_count(kiv_whisper_context *context) {
    if (context == NULL || context->whisper == NULL) {
        return 0;
    }
    return whisper_full_n_segments(context->whisper);
}

const char *kiv_whisper_segment_text(kiv_whisper_context *context, int32_t index) {
    if (context == NULL || index < 0 || context->whisper == NULL) {
        return NULL;
    }
    /* whisper.cpp does not check the index itself. */
    if (index >= whisper_full_n_segments(context->whisper)) {
        return NULL;
    }
    return whisper_full_get_segment_text(context->whisper, index);
}

int32_t kiv_whisper_language_id(const char *code) {
    if (code == NULL) {
        return -1;
    }
    return whisper_lang_id(code);
}

const char *kiv_whisper_language_code(int32_t id) {
    if (id < 0 || id > whisper_lang_max_id()) {
        return NULL;
    }
    return whisper_lang_str(id);
}

int32_t kiv_whisper_language_count(void) {
    return whisper_lang_max_id() + 1;
}

int32_t kiv_whisper_detect_language(kiv_whisper_context *context, const float *samples,
                                    int32_t sample_count, int32_t thread_count,
                                    float *probabilities, int32_t probability_count) {
    if (context == NULL || probabilities == NULL || sample_count < 1 || samples == NULL ||
        context->whisper == NULL || probability_count != whisper_lang_max_id() + 1 ||
        !whisper_is_multilingual(context->whisper)) {
        return -1;
    }
    int32_t used = sample_count < kiv_detection_sample_limit ? sample_count
                                                             : kiv_detection_sample_limit;
    if (whisper_pcm_to_mel(context->whisper, samples, used, thread_count) != 0) {
        return -2;
    }
    return whisper_lang_auto_detect(context->whisper, 0, thread_count, probabilities);
}

static kiv_whisper_log_callback kiv_log_callback = NULL;
static void *kiv_log_user_data = NULL;

static int32_t kiv_log_level(enum ggml_log_level level) {
    switch (level) {
    case GGML_LOG_LEVEL_WARN:
        return KIV_WHISPER_LOG_WARNING;
    case GGML_LOG_LEVEL_ERROR:
        return KIV_WHISPER_LOG_ERROR;
    case GGML_LOG_LEVEL_CONT:
        return KIV_WHISPER_LOG_CONTINUATION;
    case GGML_LOG_LEVEL_INFO:
        return KIV_WHISPER_LOG_INFO;
    default:
        return KIV_WHISPER_LOG_DEBUG;
    }
}

/* The source travels as the library's user data. */
static void kiv_log_forward(enum ggml_log_level level, const char *text, void *source) {
    if (kiv_log_callback != NULL && text != NULL) {
        kiv_log_callback((int32_t)(intptr_t)source, kiv_log_level(level), text, kiv_log_user_data);
    }
}

void kiv_whisper_log_set(kiv_whisper_log_callback callback, void *user_data) {
    kiv_log_callback = callback;
    kiv_log_user_data = user_data;
    /* whisper_log_set hands its callback to ggml as well; ggml's own lines get theirs after. */
    whisper_log_set(kiv_log_forward, (void *)(intptr_t)KIV_WHISPER_LOG_SOURCE_WHISPER);
    ggml_log_set(kiv_log_forward, (void *)(intptr_t)KIV_WHISPER_LOG_SOURCE_GGML);
}
