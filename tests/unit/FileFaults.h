#pragma once
// A layer over the file operations of the POSIX stand-in, for the tests that show that no
// failure loses the add-on list. It counts the operations of a run and either makes the Nth
// fail with a Windows error number, or cuts the power after the Nth: the run stops dead and
// every file keeps what was flushed to disk and only a random part of what was not.

#include <cstdint>
#include <vector>

#include "FileOperationHook.h"

namespace FileFaults {

// Thrown at the operation after the cut. It is no Exception, so that nothing in the program
// that handles errors can mistake it for one.
struct PowerCut {};

struct Fault {
  uint32_t error;
  // Once, or at the Nth and every later operation.
  bool fromThenOn;
};

// Installs the layer for its lifetime; it starts counting from zero and fails nothing.
class Layer {
 public:
  Layer();
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;
  ~Layer();

  // Counts from zero again and fails nothing.
  void Reset();
  // Operations are counted from 1.
  void FailAt(int n, Fault fault);
  // After operation n (0: before the first), with the random part drawn from seed.
  void CutPowerAfter(int n, unsigned seed);
  // What the cut leaves of each file that holds data not yet flushed. Call it once the run
  // has stopped, or has ended before the cut.
  void LosePower();

  int Operations() const;
  // The kind of each operation counted, in order.
  const std::vector<FileOperation>& Kinds() const;
  // Whether a removal was made to fail: only then may the run leave its temporary file.
  bool RemovalFailed() const;
};

}  // namespace FileFaults
