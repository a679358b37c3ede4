/*
 * Picks the decoder for a file by its container and gives back its samples as one IntegerSource,
 * or null where ffmpeg has to decode.
 */
#include "codecs/in_process_source.h"

#include <stdexcept>

#include "codecs/flac/flac_source.h"
#include "codecs/read_ahead_source.h"
#include "codecs/sndfile/wav_pcm_source.h"

std::unique_ptr<IntegerSource> open_in_process_source(const std::string& path,
                                                      const StreamInfo& stream,
                                                      const RunControl& control,
                                                      Signature signature) {
    if (stream.container == Container::mp4 || stream.ffmpeg_decodes) return nullptr;
    // Whatever is neither mp4 nor WAV goes to the FLAC opener, which alone receives the signature
    // choice and the thread setting.
    Result<std::unique_ptr<IntegerSource>> opened =
        stream.container == Container::wav
            ? open_wav_pcm_source(path, stream)
            : open_flac_source(path, decoder_thread_for(control), signature);
    // Throwing here keeps null for one meaning: ffmpeg's turn.
    if (!opened.ok()) throw std::runtime_error(opened.reason());
    // Reading goes on beside the consumer, which is the slow part.
    if (stream.container == Container::wav && control.spare_cores) return read_ahead(opened.take());
    return opened.take();
}
