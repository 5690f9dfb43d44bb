#include "TailLength.h"

#include "DspState.h"
#include "FeedbackNetwork.h"
#include "MainDelay.h"
#include "OutputStages.h"
#include "ShimmerPath.h"
#include "Vibrato.h"
#include "morrowick/diffuse.h"
#include "morrowick/filter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The tail ends where the impulse response stays below -90 dBFS.
constexpr double floor_db = -90.0;
// Both vibratos at their longest: the centre and the swing at the input and at the output.
constexpr double vibratos_seconds =
    (2.0 * vibrato_centre_ms + input_vibrato_swing_ms + output_vibrato_swing_ms) / 1000.0;
// The pitch feedback loop's wait before re-entering (plus one block, counted apart).
constexpr double pitch_feedback_seconds = pitch_feedback_ms / 1000.0;
// The feedback network's lines: the longest is what a line without mixing decays by; fully
// mixed the lines share their decay, measured at about 0.39 s per pass.
constexpr double network_longest_line_seconds = feedback_network_longest_line_seconds;
constexpr double network_mean_line_seconds = 0.39;
// An impulse that has spread through the input diffuser, the pitch stage and the network's
// eight lines comes out as a dense tail, measured at about 25 dB below what the gains alone
// give (before the output filter).
constexpr double dense_tail_level_db = -25.0;
// Room for what the model leaves out, measured against rendered impulse responses. The
// shimmer path's decay rates are estimates (the pitch readers' waits, the diffusers' spread),
// not bounds, so its tail gets a share of its length on top.
constexpr double safety_seconds = 0.75;
constexpr double shimmer_safety_share = 0.15;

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

// The output filter as it treats quiet signals, where its saturation is linear: sin(r1 u) is
// r1 u, so every integrator state keeps only 1 - q (1 - r1) of itself per sample (q the
// resonance squared, r1 its square root). Between no resonance and full resonance this leak
// damps the filter far more than its damping term alone, and at low cutoffs, where the
// integrators move little per sample, it costs most of the level.
struct FilterFigures {
    double pulse_peak;   // the highest output sample for a one-sample pulse of 1
    double noise_gain;   // the level a dense (white) signal keeps: the root of the summed squares
    double ring_seconds; // how long a ring takes to fall by the whole 90 dB
};

FilterFigures output_filter_figures(double cutoff, double resonance, double rate)
{
    const double g = std::tan(M_PI * cutoff / rate);
    const double r1 = std::sqrt(resonance);
    const double damping = 1.0 - std::sqrt(r1);
    const double keep = 1.0 - resonance * resonance * (1.0 - r1);
    const double k = 2.0 * damping + g;
    const double norm = g / (g * g + 2.0 * damping * g + 1.0);
    // One step of the linear filter on its two states.
    auto step = [&](double x, double& s1, double& s2) {
        const double v = ((x - k * s1) - s2) * norm;
        const double b = s1 + v;
        const double w = b * g;
        const double y = s2 + w;
        s1 = keep * (v + b);
        s2 = keep * (w + y);
        return y;
    };
    // The state matrix, column by column, for the ring's decay: its larger eigenvalue's size.
    double a11 = 1.0, a21 = 0.0, a12 = 0.0, a22 = 1.0;
    step(0.0, a11, a21);
    step(0.0, a12, a22);
    const double trace = a11 + a22;
    const double det = a11 * a22 - a12 * a21;
    const double disc = trace * trace / 4.0 - det;
    const double radius = disc >= 0.0 ? std::fabs(trace) / 2.0 + std::sqrt(disc) : std::sqrt(std::max(det, 0.0));
    const double ring = radius < 1.0 ? (-floor_db / 20.0) * std::log(10.0) / -std::log(radius) / rate : infinite;
    // The pulse response rises for about 1 / (2 pi cutoff) and then falls or rings; its first
    // few cycles hold the peak.
    double s1 = 0.0, s2 = 0.0, peak = 0.0, energy = 0.0;
    const int samples = (int) std::min(rate, 4.0 * rate / cutoff + 16.0);
    for (int i = 0; i < samples; ++i) {
        const double y = step(i == 0 ? 1.0 : 0.0, s1, s2);
        peak = std::max(peak, std::fabs(y));
        energy += y * y;
    }
    return { peak, std::sqrt(energy), ring };
}

// The main delay as two lines that feed each other through r [[1 - spread, spread], [spread,
// 1 - spread]]. Its echoes fall by e^(-rate t), where rate makes the loop's matrix with each
// line's delay turned into a gain e^(rate d) have a largest eigenvalue of 1: with spread 0 that
// is the longer line's own decay, with spread 1 (ping-pong) the decay over both lines' mean,
// and in between the echoes that pass the shorter line more often fall faster.
double main_decay_per_second(double r, double spread, double left, double right)
{
    const double loss = std::log(1.0 / r);
    if (spread <= 0.0 || right <= left)
        return loss / right;
    auto radius = [&](double rate) {
        const double el = r * std::exp(rate * left);
        const double er = r * std::exp(rate * right);
        const double a = (1.0 - spread) * el, b = spread * er, c = spread * el, d = (1.0 - spread) * er;
        const double trace = a + d;
        return trace / 2.0 + std::sqrt(std::max(0.0, trace * trace / 4.0 - (a * d - b * c)));
    };
    double lo = loss / right, hi = loss / left;
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (lo + hi);
        (radius(mid) < 1.0 ? lo : hi) = mid;
    }
    return lo;
}

} // namespace

double tail_length_seconds(const ParameterSnapshot& t, float sampleRate, int blockSamples)
{
    const double wet = std::clamp((double) t.wet, 0.0, 1.0);
    if (!(wet > 0.0))
        return 0.0; // only the dry input is heard
    const double r = std::clamp((double) t.repeats, 0.0, 1.0);
    const double s = std::clamp((double) t.shimmer, 0.0, 1.0);
    const double resonance = std::clamp((double) t.filterResonance, 0.0, 1.0);
    // The output filter's damping, 1 - resonance^(1/4): at 0 it rings for ever.
    const double damping = 1.0 - std::sqrt(std::sqrt(resonance));
    if (r >= 1.0 || s >= 1.0 || damping <= 0.0)
        return infinite;

    const double rate = sampleRate > 0.0f ? (double) sampleRate : 48000.0;
    const double cutoff =
        std::clamp((double) t.filterCutoff, 1.0, (double) morrowick::block::filter_max_cutoff_fraction * rate);
    const double out_db = db((double) makeup_gain * wet);
    // The main delay lengths in use: the lines hold at most their length (the offset can reach
    // past them).
    const float longest = (float) main_delay_line_seconds * sampleRate;
    const float leftSeconds = std::min((float) t.delayBase, longest) / sampleRate;
    const float rightSeconds = std::min((float) t.delayBase + (float) t.delayOffset, longest) / sampleRate;
    const double left = std::max((double) leftSeconds, 0.0);
    const double right = std::max((double) rightSeconds, left);
    const double block = std::max((double) ((float) blockSamples / sampleRate), 0.0);

    const FilterFigures filter = output_filter_figures(cutoff, resonance, rate);

    // The main delay: the first echoes come out at r times the input gain, one sample wide, so
    // the output filter passes its pulse peak of them; twice that bounds any later echo in
    // which both lines' echoes meet. From the longer line's first echo on they fall at the
    // loop's decay rate.
    double main_tail = 0.0;
    if (r > 0.0) {
        const double input_gain = main_delay_input_gain(r);
        const double first_db = out_db + db(2.0 * input_gain * r * filter.pulse_peak);
        const double spread = std::clamp((double) t.spread, 0.0, 1.0);
        if (first_db > floor_db) {
            const double db_per_second = 20.0 / std::log(10.0) * main_decay_per_second(r, spread, left, right);
            main_tail = vibratos_seconds + right + (first_db - floor_db) / db_per_second;
        }
    }

    // The shimmer path: the network loses its feedback gain, sqrt(shimmer), per pass of its
    // lines; the pitch loop loses its pitch and network gains and what the stereo stage and the
    // input diffuser keep from the pitch channels per round of a quarter second, one block and
    // the wait in the speed delay, whose ring spans the main delay's time; both diffusers add
    // their longest paths, and the speed delay one wait.
    double shimmer_tail = 0.0;
    if (s > 0.0) {
        const double h = std::clamp((double) t.diffusion, 0.0, 1.0);
        const double network_pass =
            network_longest_line_seconds * (1.0 - h) + network_mean_line_seconds * h + block;
        const double network_gain = shimmer_network_gain(s);
        // The stereo stage takes g = spread / 2 of the two channels' sum from each. Readers at
        // different speeds carry different pulse trains on the two channels, and a pulse keeps
        // sqrt((1 - g)^2 + g^2) of its level over both; at the same speed the channels'
        // difference passes untouched.
        const double g = 0.5 * std::clamp((double) t.spread, 0.0, 1.0);
        const bool same_speeds = std::fabs(t.speedLeft - t.speedRight) <= 0.001f;
        const double stereo = same_speeds ? 1.0 : std::sqrt((1.0 - g) * (1.0 - g) + g * g);
        // Only the pitch channels, two of the input diffuser's eight, return: the undiffused
        // share as it left the stereo stage; once diffused, a share sqrt(2 / 8) of the level
        // (the stereo stage's loss is not counted there: the diffuser mixes it away).
        const double undiffused = std::max(0.0, 1.0 - (double) morrowick::block::diffuse_stages * h);
        const double returned = undiffused * stereo + (1.0 - undiffused) * std::sqrt(2.0 / 8.0);
        const double pitch_gain = shimmer_pitch_gain(s) * network_gain * returned;
        // A reader at speed 1 trails its writer by a few samples. A faster one (2, -1, -2)
        // meets every sample once or twice before the writer overwrites it, the last time up
        // to a whole ring later, so some copy of every pass waits about a ring. A slower one
        // (0.25, 0.5 and their reverses) meets each sample at most once, at a distance that
        // drifts evenly over the ring from pass to pass: half a ring on average.
        auto wait = [](float speed, double ring) {
            if (std::fabs(speed - 1.0f) <= 0.001f)
                return 0.0;
            return std::fabs(speed) < 1.0f ? 0.5 * ring : ring;
        };
        const double speed_wait = std::max(wait(t.speedLeft, left), wait(t.speedRight, right));
        const double pitch_pass = pitch_feedback_seconds + block + speed_wait;
        // The dense tail, measured at the filter's input, keeps the filter's noise gain: the
        // root of its pulse response's summed squares, resonance and leak included. Where the
        // resonance's leak takes more than that from the level, the leak is not counted: the
        // tail's content lies below the cutoff already, where the pitch filter has put it.
        const double noise_gain =
            std::max(filter.noise_gain, output_filter_figures(cutoff, 0.0, rate).noise_gain);
        const double dense_db = out_db + dense_tail_level_db + db(std::min(1.0, noise_gain));
        // Each stage of a diffuser splits a pulse into eight of 1 / sqrt(8) its level; through
        // both diffusers the strongest part of the impulse is whichever is louder, the share
        // the input taps leave untouched or the pulses split over the stages in use.
        const double stages = (double) morrowick::block::diffuse_stages * h;
        const double sparse = std::max(undiffused, std::pow(8.0, -stages));
        const double start_db = std::max(dense_db, out_db + db(sparse * filter.pulse_peak));
        const double network = decay_seconds(start_db + db(network_gain * feedback_network_wet_share(s)),
                                             -db(feedback_network_feedback_gain(s)) / network_pass);
        const double pitch =
            pitch_gain > 0.0 ? decay_seconds(start_db + db(pitch_gain), -db(pitch_gain) / pitch_pass) : 0.0;
        shimmer_tail = 2.0 * diffuser_seconds(h) + vibratos_seconds + speed_wait
                       + (1.0 + shimmer_safety_share) * std::max(network, pitch);
    }

    // The output filter rings on after the last echo.
    const double ring = filter.ring_seconds;
    const double tail = std::max(main_tail, shimmer_tail) + ring;
    return tail > 0.0 ? tail + safety_seconds : 0.0;
}
