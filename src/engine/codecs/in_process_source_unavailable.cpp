// A build without libsndfile decodes every file with ffmpeg.
#include "codecs/in_process_source.h"

std::unique_ptr<IntegerSource> open_in_process_source(const std::string&, const StreamInfo&,
                                                      const RunControl&, Signature) {
    return nullptr;
}
