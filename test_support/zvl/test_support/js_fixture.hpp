#pragma once

// A script context per test, with the log recorded. Tests that use it link
// the js_engine library.

#include "zvl/js_engine/js_engine.hpp"
#include "zvl/test_support/log_recorder.hpp"
#include "zvl/utils/resource_manager.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace zvl::test {

class js_fixture : public ::testing::Test {
protected:
    js::context& ctx() { return *m_ctx; }

    js::value eval(const std::string& script) { return m_ctx->evaluate_script(script); }
    double eval_number(const std::string& script) { return eval(script).to_number(); }
    std::string eval_string(const std::string& script) { return eval(script).try_to_string().value_or("<no text>"); }

    // Ends the context now; every object still alive is finalised.
    void release_context() { m_ctx.reset(); }

    // Errors logged under `tag`, messages only.
    std::vector<std::string> errors(const std::string& tag) const
    {
        std::vector<std::string> out;
        for (auto& r : logs.with_tag(tag))
            if (r.level == severity_level::error)
                out.push_back(r.message);
        return out;
    }

    log_recorder logs;
    resource_context resources;

private:
    std::unique_ptr<js::context> m_ctx = std::make_unique<js::context>(resources);
};

} // namespace zvl::test
