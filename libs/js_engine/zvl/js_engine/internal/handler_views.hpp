#pragma once

// Script objects that are valid only while one handler runs. A binding that
// hands a script a view of per-frame data (the frame, the results and faces
// reached from it) opens a scope around the handler call; when the scope
// ends, every object of the listed native types made inside it lets go of
// its native object, and later calls on it answer "private data is null".

#include "zvl/js_engine/js_engine.hpp"

#include <initializer_list>
#include <vector>

namespace zvl::js::bind {

class handler_views {
public:
    // Tracks objects made on `ctx` of the classes holding `type_ids`
    // (bind::type_id_of<T>()). Scopes nest; the innermost one tracks.
    handler_views(context& ctx, std::initializer_list<const void*> type_ids);
    ~handler_views();
    handler_views(const handler_views&) = delete;
    handler_views& operator=(const handler_views&) = delete;

    // Tracks an object made before the scope opened (the frame passed in).
    void track(const value& v);

    // Called for every held object made; tracks it when a scope on its
    // context lists its type.
    static void on_made(context& ctx, const void* type_id, const value& made);

private:
    context& m_ctx;
    std::vector<const void*> m_type_ids;
    std::vector<value> m_objects;
    handler_views* m_outer;
};

} // namespace zvl::js::bind
