/* Neural noise suppression of 480-sample frames at the 16-bit scale (full scale 32767).
   One state per signal; states share nothing writable, so each may run on its own thread. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DenoiseState DenoiseState;
typedef struct RNNModel RNNModel;

/* The three trained models compiled into the library. */
extern const RNNModel model_orig;
extern const RNNModel model_cb;
extern const RNNModel model_lq;

/* Settings for rnnoise_set_param. */
enum
{
    RNNOISE_PARAM_MAX_ATTENUATION = 1, /* (0.000001, 1], or 0 for no limit; anything else gives 0.000001 */
    RNNOISE_PARAM_SAMPLE_RATE = 2      /* in Hz; 0 or less means 48000; read once, at the first frame */
};

/* A fresh state for the model (null means model_cb), or null when memory runs out. */
DenoiseState* rnnoise_create (const RNNModel* model);

void rnnoise_destroy (DenoiseState* state);

/* Forgets the signal's history, as a fresh state would have none; the settings and the sample rate the
   first frame fixed stay. For a state that was fed samples that are not finite numbers.
   Allocates nothing and takes no lock. */
void rnnoise_reset (DenoiseState* state);

/* Unknown ids change nothing. */
void rnnoise_set_param (DenoiseState* state, int id, float value);

/* Consumes 480 samples of in and writes 480 samples, one frame late, to out (out may be in).
   Returns the probability that the frame holds voice (0 for a silent frame).
   Allocates nothing and takes no lock. */
float rnnoise_process_frame (DenoiseState* state, float* out, const float* in);

/* How many frames rnnoise_process_frame has taken through the whole analysis since the state was made;
   a frame of digital silence on a state whose history is all silence takes a shortcut and is not
   counted. For measurements: read it on the thread that processes the frames, or while none runs. */
long long rnnoise_frames_in_full (const DenoiseState* state);

#ifdef __cplusplus
}
#endif
