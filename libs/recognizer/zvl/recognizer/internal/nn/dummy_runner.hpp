#pragma once

namespace zvl::nn {

// The model-runner type of network features that have no model in this
// system: it only fills the runner parameter of their class templates.
class dummy_runner {};

// The runner of the networks that do have a model.
class coreml_runner;

} // namespace zvl::nn
