// libFuzzer target: the WAV reader on arbitrary bytes must either load a store that is
// consistent with the input or refuse it with an Error; nothing else may happen.
#include "dctlab/error.h"
#include "dctlab/wav_reader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const dctlab::SampleStore store = dctlab::ReadSourceBytes({ data, size });
        // The samples come from the input: never more sample bytes than input bytes, and the
        // two arrays agree.
        if (store.Samples.size() * 2 > size + 1 || store.Samples.size() != store.SourceWords.size())
            std::abort();
        for (std::size_t i = 0; i < store.Samples.size(); ++i) {
            if (store.Samples[i] != store.SourceWords[i])
                std::abort();
        }
        if (store.DataByteCount != static_cast<std::int64_t>(size) - 44)
            std::abort();
    } catch (const dctlab::Error&) {
    }
    return 0;
}
