#pragma once
// Everything the signal path keeps between blocks: one plain record at the start of the arena,
// with every delay line, buffer, diffuser, filter, oscillator and crossfader carved after it.

#include "FeedbackNetwork.h"
#include "Oversampler.h"
#include "SpeedDelay.h"
#include "morrowick/morrowick.h"

#include <cstdint>

// The values the signal path reads, copied from the parameters at each control tick.
struct ParameterSnapshot {
    float wet;
    float spread;
    float repeats;
    int32_t delayBase;   // left delay length in samples
    int32_t delayOffset; // extra length of the right delay in samples
    float speedLeft;
    float speedRight;
    float shimmer;
    float diffusion;
    float filterCutoff;
    float filterResonance;
    float modulation;
    int32_t oversample; // exponent 0..3
};

// A quadrature sine oscillator (magic circle).
struct Lfo {
    float s;
    float c;
    float k;
};

struct DspState {
    ParameterSnapshot params;
    morrowick::block::Delay delayLeft;
    morrowick::block::Delay delayRight;
    morrowick::Buffer delayOutput;
    morrowick::Curve delayInputCurve;
    morrowick::Curve delayFeedbackCurve;
    morrowick::Curve delaySpreadCurve;
    morrowick::block::Diffuse diffuser1;
    morrowick::Buffer shimmerBuffer;
    Oversampler oversampler;
    morrowick::block::Filter filter1;
    morrowick::Curve networkGainCurve;
    morrowick::Curve pitchGainCurve;
    morrowick::block::Delay speedDelay;
    SpeedReader speedReaders[2];
    morrowick::Curve spreadCurve;
    morrowick::Buffer stereoScratch;
    morrowick::block::Delay pitchFeedbackDelay;
    morrowick::block::Diffuse diffuser2;
    FeedbackNetwork feedbackNetwork;
    morrowick::block::Delay networkFeedbackDelay;
    morrowick::Mix shimmerMix;
    morrowick::block::Filter filter2;
    Lfo lfos[4];
    morrowick::block::Delay outputVibrato;
    morrowick::block::Delay inputVibrato;
    morrowick::Curve inputVibratoDepth[2];
    morrowick::Curve outputVibratoDepth[2];
    morrowick::Mix wetDryMix;
    float sampleRate;
    int32_t lastOversampling;
    int32_t maxBlock; // the prepared maximum block size; longer host calls are cut to it
};
