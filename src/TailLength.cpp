#include "TailLength.h"

#include "OutputStages.h"
#include "morrowick/diffuse.h"
#include "morrowick/filter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The tail ends where the impulse response stays below -90 dBFS.
constexpr double floor_db = -90.0;
// Both vibratos at their longest: 30 ms + 6 ms at the input, 30 ms + 4.5 ms at the output.
constexpr double vibratos_seconds = 0.0705;
// The pitch feedback loop waits a quarter second (plus one block) before re-entering.
constexpr double pitch_feedback_seconds = 0.25;
// The feedback network's lines: the longest lies in 0.5 .. 0.5375 s and is what a line
// without mixing decays by; fully mixed the lines share their decay, about 0.39 s per pass.
constexpr double network_longest_line_seconds = 0.5375;
constexpr double network_mean_line_seconds = 0.39;
// An impulse that has spread through the input diffuser, the pitch stage and the network's
// eight lines comes out as a dense tail, measured at about 25 dB below what the gains alone
// give; and a dense signal through a low-pass keeps about (2 fc / rate)^0.75 of its level.
constexpr double dense_tail_level_db = -25.0;
constexpr double dense_filter_exponent = 0.75;
// The pitch loop's period: the quarter second, one block and, on average, a quarter of the
// right line, which is how far the speed reader trails its writer.
constexpr double pitch_ring_share = 0.25;
// Room for what the model leaves out (measured against rendered impulse responses).
constexpr double safety_seconds = 0.75;

constexpr double infinite = std::numeric_limits<double>::infinity();

double db(double gain)
{
    return 20.0 * std::log10(std::max(gain, 1e-12));
}

// The diffuser's longest path at this diffusion: the longest line of every stage up to the
// one the amount taps (stage s's lines lie between 1 and 2 times (2^(s+1) - 1) / 512 s).
double diffuser_seconds(double diffusion)
{
    using namespace morrowick::block;
    const int stages = (int) std::ceil(diffuse_stages * std::clamp(diffusion, 0.0, 1.0) - 1e-9);
    double seconds = 0.0;
    for (int s = 0; s < stages; ++s)
        seconds += 2.0 * (double) ((2 << s) - 1) * (double) diffuse_base_seconds;
    return seconds;
}

// Seconds for a loop that loses `db_per_second` to bring a level of `start_db` below the floor.
double decay_seconds(double start_db, double db_per_second)
{
    if (start_db <= floor_db)
        return 0.0;
    return (start_db - floor_db) / db_per_second;
}

} // namespace

double tail_length_seconds(const TailSettings& t)
{
    const double wet = std::clamp((double) t.wet, 0.0, 1.0);
    if (!(wet > 0.0))
        return 0.0; // only the dry input is heard
    const double r = std::clamp((double) t.repeats, 0.0, 1.0);
    const double s = std::clamp((double) t.shimmer, 0.0, 1.0);
    const double resonance = std::clamp((double) t.resonance, 0.0, 1.0);
    // The output filter's damping, 1 - resonance^(1/4): at 0 it rings for ever.
    const double damping = 1.0 - std::sqrt(std::sqrt(resonance));
    if (r >= 1.0 || s >= 1.0 || damping <= 0.0)
        return infinite;

    const double rate = t.sampleRate > 0.0f ? (double) t.sampleRate : 48000.0;
    const double cutoff =
        std::clamp((double) t.cutoffHz, 1.0, (double) morrowick::block::filter_max_cutoff_fraction * rate);
    const double omega = 2.0 * M_PI * cutoff; // rad/s
    const double out_db = db((double) makeup_gain * wet);
    const double left = std::max((double) t.leftSeconds, 0.0);
    const double right = std::max((double) t.rightSeconds, left);
    const double block = std::max((double) t.blockSeconds, 0.0);

    // The main delay: every pass costs 20 log10(1 / repeats) dB. An echo is one sample wide,
    // so the output filter passes at most omega / rate of it. The slowest pass is the right
    // line's; ping-pong alternates the two lines.
    double main_tail = 0.0;
    if (r > 0.0) {
        const double overshoot = std::max(0.0, 4.0 * r - 3.0);
        const double input_gain = r - r * overshoot * overshoot;
        const double first_db = out_db + db(input_gain * r * std::min(1.0, omega / rate));
        const double spread = std::clamp((double) t.spread, 0.0, 1.0);
        const double pass = right * (1.0 - spread) + 0.5 * (left + right) * spread;
        if (first_db > floor_db) {
            const double passes = std::ceil((first_db - floor_db) / -db(r));
            main_tail = vibratos_seconds + passes * pass;
        }
    }

    // The shimmer path: the network loses 10 log10(1 / shimmer) dB per pass of its lines, the
    // pitch loop 20 log10(1 / (shimmer^(1/4) (1 - (2 shimmer - 1)^4))) per round; both diffusers
    // add their longest paths.
    double shimmer_tail = 0.0;
    if (s > 0.0) {
        const double h = std::clamp((double) t.diffusion, 0.0, 1.0);
        const double network_pass =
            network_longest_line_seconds * (1.0 - h) + network_mean_line_seconds * h + block;
        const double x = 2.0 * s - 1.0;
        const double network_gain = 1.0 - x * x * x * x;
        const double pitch_gain = std::sqrt(std::sqrt(s)) * network_gain;
        const double pitch_pass = pitch_feedback_seconds + block + pitch_ring_share * right;
        const double dense_db =
            out_db + dense_tail_level_db
            + db(std::min(1.0, std::pow(2.0 * cutoff / rate, dense_filter_exponent)));
        const double network = decay_seconds(dense_db + db(network_gain * s), -db(s) / 2.0 / network_pass);
        const double pitch =
            pitch_gain > 0.0 ? decay_seconds(dense_db + db(pitch_gain), -db(pitch_gain) / pitch_pass) : 0.0;
        shimmer_tail = 2.0 * diffuser_seconds(h) + vibratos_seconds + std::max(network, pitch);
    }

    // The output filter rings on after the last echo: its envelope falls by e every
    // 1 / (damping omega) seconds, 90 dB in ln(10^4.5) of those.
    const double ring = damping < 1.0 ? std::log(std::pow(10.0, -floor_db / 20.0)) / (damping * omega) : 0.0;

    const double tail = std::max(main_tail, shimmer_tail) + ring;
    return tail > 0.0 ? tail + safety_seconds : 0.0;
}
