#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>
#include <stdexcept>

#include "renderings.h"

namespace tracker_reference {

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Rendering render_with_libopenmpt(const std::vector<uint8_t>& file, uint64_t max_frames, const ReferenceOptions& options) {
    std::map<std::string, std::string> init{{"play.at_end", "stop"}};
    openmpt::module_ext module(file, std::clog, init);
    if (options.solo >= 0) {
        auto* interactive = static_cast<openmpt::ext::interactive*>(module.get_interface(openmpt::ext::interactive_id));
        for (int channel = 0; channel < module.get_num_channels(); ++channel)
            interactive->set_channel_mute_status(channel, channel != options.solo);
    }
    module.set_repeat_count(0);
    module.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, options.interpolation_taps);
    module.set_render_param(openmpt::module::RENDER_VOLUMERAMPING_STRENGTH, 0);
    module.set_render_param(openmpt::module::RENDER_STEREOSEPARATION_PERCENT, 100);
    module.ctl_set_boolean("render.resampler.emulate_amiga", false);
    if (options.tempo_factor != 1.0) module.ctl_set_floatingpoint("play.tempo_factor", options.tempo_factor);
    if (options.pitch_factor != 1.0) module.ctl_set_floatingpoint("play.pitch_factor", options.pitch_factor);

    Rendering out;
    out.mono.reserve(max_frames);
    out.side.reserve(max_frames);
    float left[64], right[64];
    int last_order = -1, last_row = -1;
    for (uint64_t chunk = 0;; ++chunk) {
        uint64_t begin = chunk_start(chunk);
        if (begin >= max_frames) break;
        std::size_t want = static_cast<std::size_t>(std::min(chunk_start(chunk + 1), max_frames) - begin);
        std::size_t got = module.read(kRate, want, left, right);
        for (std::size_t i = 0; i < got; ++i) {
            out.mono.push_back(left[i] + right[i]);
            out.side.push_back(left[i] - right[i]);
        }
        if (got < want) {
            out.ended = true;
            break;
        }
        int order = module.get_current_order(), row = module.get_current_row();
        if (order != last_order || row != last_row) out.rows.push_back({chunk, order, row});
        last_order = order;
        last_row = row;
    }
    return out;
}

int libopenmpt_channels(const std::vector<uint8_t>& file) {
    openmpt::module module(file);
    return module.get_num_channels();
}

}  // namespace tracker_reference
