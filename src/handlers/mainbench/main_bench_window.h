// What the main-bench routes need of the workbench window, free of any toolkit: its
// state and the few window commands the page may give. Implemented by WorkBench.
#pragma once

namespace velmora {

enum class BenchWindowState { kNormal, kMinimized, kMaximized };

class MainBenchWindow {
 public:
  virtual ~MainBenchWindow() = default;
  virtual BenchWindowState WindowState() const = 0;
  // Closes the window as its close box would (posted, returns at once).
  virtual void CloseWindow() = 0;
  // Minimises the window (posted, returns at once).
  virtual void MinimizeWindow() = 0;
  // Maximises the window now (the state reads maximised from here on).
  virtual void MaximizeWindow() = 0;
  // Back to the normal state now.
  virtual void RestoreWindow() = 0;
  // Lets the user drag the window with the mouse button that is down.
  virtual void BeginMove() = 0;
};

}  // namespace velmora
