/* The only code that calls whisper.cpp. It hides the whisper.cpp context behind a holder,
   applies the whole decoding profile, and reports plain status codes. */
#ifndef KIV_SPEECHRUNTIME_WHISPER_SHIM_H
#define KIV_SPEECHRUNTIME_WHISPER_SHIM_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct kiv_whisper_context kiv_whisper_context;

/* The decoding settings that kiv_whisper_transcribe applies. */
typedef struct kiv_whisper_profile {
    int32_t strategy; /* 0 greedy, 1 beam search */
    int32_t beam_size;
    int32_t best_of;
    float temperature;
    float temperature_increment;
    float entropy_threshold;
    float log_probability_threshold;
    float no_speech_threshold;
    bool no_context;
    bool no_timestamps;
    bool suppress_blank;
    bool suppress_non_speech_tokens;
} kiv_whisper_profile;

typedef bool (*kiv_whisper_abort_callback)(void *user_data);

/* Loads a model file; NULL when the path is missing or whisper.cpp cannot load it. */
kiv_whisper_context *kiv_whisper_context_create(const char *model_path);
void kiv_whisper_context_free(kiv_whisper_context *context);

kiv_whisper_profile kiv_whisper_decode_profile(void);

/* Decodes 16 kHz mono samples in the given language. 0 on success; -1 for unusable arguments
   (nothing is decoded); any other value is whisper_full's own status. */
int32_t kiv_whisper_transcribe(kiv_whisper_context *context, const float *samples,
                               int32_t sample_count, const char *language,
                               const char *initial_prompt, int32_t thread_count,
                               kiv_whisper_abort_callback abort_callback, void *user_data);

int32_t kiv_whisper_segment_count(kiv_whisper_context *context);
/* UTF-8 text owned by whisper.cpp, valid until the next decode; NULL when unavailable. */
const char *kiv_whisper_segment_text(kiv_whisper_context *context, int32_t index);

/* -1 for a missing code or one whisper.cpp does not know. */
int32_t kiv_whisper_language_id(const char *code);
/* NULL for an id outside whisper.cpp's table; the string is owned by whisper.cpp. */
const char *kiv_whisper_language_code(int32_t id);
int32_t kiv_whisper_language_count(void);

/* Runs whisper.cpp's language identification on at most the first 30 s of the samples and
   writes one probability per language id. Returns the most probable id, -1 for unusable
   arguments or a model that is not multilingual, -2 when the spectrogram cannot be made,
   or whisper.cpp's own negative status. */
int32_t kiv_whisper_detect_language(kiv_whisper_context *context, const float *samples,
                                    int32_t sample_count, int32_t thread_count,
                                    float *probabilities, int32_t probability_count);

/* Where whisper.cpp and the ggml library under it send their log lines. */
enum {
    KIV_WHISPER_LOG_SOURCE_WHISPER = 0,
    KIV_WHISPER_LOG_SOURCE_GGML = 1,
};
enum {
    KIV_WHISPER_LOG_DEBUG = 0,
    KIV_WHISPER_LOG_INFO = 1,
    KIV_WHISPER_LOG_WARNING = 2,
    KIV_WHISPER_LOG_ERROR = 3,
    /* More of the previous piece's line, at its level. */
    KIV_WHISPER_LOG_CONTINUATION = 4,
};
typedef void (*kiv_whisper_log_callback)(int32_t source, int32_t level, const char *text, void *user_data);

/* Sends every log line of whisper.cpp and ggml to the callback instead of standard error.
   Call it once, before the first model is loaded; it is not safe against concurrent calls. */
void kiv_whisper_log_set(kiv_whisper_log_callback callback, void *user_data);

#ifdef __cplusplus
}
#endif

#endif
