// A browser for render-side tests: records what the router sends to the host.
#pragma once

#include <vector>

#include "render/render_browser.h"

namespace velmora::render::testing {

class FakeRenderBrowser : public RenderBrowser {
 public:
  explicit FakeRenderBrowser(int id) : id_(id) {}
  int GetIdentifier() const override { return id_; }
  bool SendProcessMessage(const ProcessMessage& message) override {
    sent.push_back(message);
    return true;
  }
  std::vector<ProcessMessage> sent;

 private:
  int id_;
};

}  // namespace velmora::render::testing
