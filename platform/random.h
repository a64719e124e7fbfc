#pragma once
// The pseudo-random source of the sealing: uniform single-precision numbers in [0, 1).
// The system source draws from the operating system's cryptographic generator, so values are
// unpredictable and a re-seed never brings earlier values back.

namespace vantrel::platform {

class UniformSource {
 public:
  virtual ~UniformSource() = default;
  // Called once before every sealing; a source may ignore it.
  virtual void Reseed() = 0;
  // A uniform number in [0, 1), held in single precision.
  virtual float NextUniform() = 0;
};

// The process-wide cryptographic source.
UniformSource& SystemUniformSource();

}  // namespace vantrel::platform
