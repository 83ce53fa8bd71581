#pragma once
// The library calls the program's recognizer makes, made bare: the same context and decoding
// parameters as speechruntime/WhisperShim.c, so a benchmark can set the runtime or the whole
// program beside whisper.cpp alone on the same model, audio and threads.
#include <whisper.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kiv::bench {

inline whisper_context* loadBareWhisper(const char* model) {
  whisper_context_params params = whisper_context_default_params();
  params.use_gpu = true;
  params.flash_attn = true;
  return whisper_init_from_file_with_params(model, params);
}

// Beam search of 5, the temperature fallback and the thresholds the recognizer decodes with.
inline whisper_full_params bareWhisperParams(int threads, const char* language, const char* prompt) {
  whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_BEAM_SEARCH);
  p.n_threads = threads;
  p.no_context = true;
  p.print_progress = false;
  p.print_realtime = false;
  p.print_timestamps = false;
  p.initial_prompt = prompt;
  p.language = language;
  p.suppress_blank = true;
  p.suppress_nst = true;
  p.temperature = 0.0f;
  p.temperature_inc = 0.2f;
  p.entropy_thold = 2.4f;
  p.logprob_thold = -1.0f;
  p.no_speech_thold = 0.6f;
  p.greedy.best_of = 5;
  p.beam_search.beam_size = 5;
  return p;
}

// Language detection as the recognizer asks for it when the language is automatic: the log-mel
// spectrogram of the first 30 s, then whisper_lang_auto_detect. The most probable code, or empty.
inline std::string bareWhisperDetect(whisper_context* context, const std::vector<float>& samples, int threads) {
  const int count = static_cast<int>(std::min<std::size_t>(samples.size(), 480000));
  if (whisper_pcm_to_mel(context, samples.data(), count, threads) != 0) return {};
  std::vector<float> probabilities(static_cast<std::size_t>(whisper_lang_max_id() + 1));
  const int top = whisper_lang_auto_detect(context, 0, threads, probabilities.data());
  return top < 0 ? std::string() : whisper_lang_str(top);
}

}  // namespace kiv::bench
