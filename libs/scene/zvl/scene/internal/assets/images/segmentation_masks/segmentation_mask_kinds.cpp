/*
 * Turns the recognizer events of a frame into mask views and chooses which class serves each mask
 * type. An update looks up the camera image, then the mask's byte event, then its GPU event if it
 * has one, and passes the resulting view or null to show. One class reads whole events, another
 * the left or right half of a paired event. make_segmentation_mask picks the maker from a table
 * ordered by the type's value.
 */
#include "zvl/scene/internal/assets/images/segmentation_masks/segmentation_mask.hpp"

#include "zvl/scene/internal/assets/images/segmentation_masks/lips_shine_mask.hpp"

#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>

#include <type_traits>

namespace zvl::assets {

namespace {

using mask_view = segmentation_mask::mask_view;

// The view borrows the mask's pixels and transformation, so it must not outlive the event it was
// made from. A byte vector fills the bytes pointer; any other pixel type is taken as a GPU texture
// number.
template <class M>
mask_view view_of(const transformed_mask<M>& mask)
{
    mask_view view{nullptr, 0, mask.width, mask.height, mask.aux_value, mask.aux_flag, &mask.transformation};
    // The choice has to be made at compile time: mask.mask has a different type in each case, and
    // the branch not taken would not compile.
    if constexpr (std::is_same_v<M, std::vector<std::uint8_t>>)
        view.bytes = &mask.mask;
    else
        view.gpu_texture = mask.mask;
    return view;
}

mask_view view_of(const nails_segm_result& nails)
{
    return {&nails.mask,
            0,
            static_cast<std::uint32_t>(nails.width),
            static_cast<std::uint32_t>(nails.height),
            static_cast<std::uint32_t>(nails.value),
            nails.flag,
            &nails.basis_transform};
}

// The newest event of the mask (then of its GPU form, where there is one):
// a one-sided mask reads the event itself, a two-sided one the half
// `side` picks.
template <class Event, class Pick>
bool find_view(const frame_data& frame, Pick pick, mask_view& view)
{
    // Void marks a mask without a GPU event. Answering false makes it count as not found, so show
    // gets null.
    if constexpr (std::is_void_v<Event>) {
        return false;
    } else {
        const Event* event = frame.find_event<Event>();
        if (event == nullptr)
            return false;
        view = view_of(pick(*event));
        return true;
    }
}

// Masks published one per frame: the byte event wins over the GPU event.
template <class Bytes, class Gpu>
class common_mask final : public segmentation_mask {
public:
    using segmentation_mask::segmentation_mask;
    ~common_mask() override = default;

    void update(const frame_data& frame) override
    {
        const full_image_t* camera = frame.find_event<full_image_t>();
        if (camera == nullptr)
            return;
        // The explicit reference return matters: with plain auto the lambda would return a copy,
        // and the view would point into a temporary destroyed before show reads it.
        const auto whole = [](const auto& event) -> const auto& { return event; };
        mask_view view;
        const bool found = find_view<Bytes>(frame, whole, view) || find_view<Gpu>(frame, whole, view);
        show(*camera, found ? &view : nullptr);
    }
};

// Masks published for both sides in one event; each mask shows one side.
template <class Pair, class Gpu>
class left_right_mask final : public segmentation_mask {
public:
    left_right_mask(std::string name, fxr_render_engine* engine, interfaces::segmentation_mask_type type, bool left)
        : segmentation_mask(std::move(name), engine, type), m_left(left)
    {}
    ~left_right_mask() override = default;

    void update(const frame_data& frame) override
    {
        const full_image_t* camera = frame.find_event<full_image_t>();
        if (camera == nullptr)
            return;
        const auto side = [this](const auto& event) -> const auto& { return m_left ? event.left : event.right; };
        mask_view view;
        const bool found = find_view<Pair>(frame, side, view) || find_view<Gpu>(frame, side, view);
        show(*camera, found ? &view : nullptr);
    }

private:
    // Fixed at construction; it selects the half in the byte event and in the GPU event alike.
    bool m_left;
};

using mask_maker = std::shared_ptr<segmentation_mask> (*)(std::string, fxr_render_engine*,
                                                          interfaces::segmentation_mask_type);

template <class Bytes, class Gpu = void>
std::shared_ptr<segmentation_mask> common(std::string name, fxr_render_engine* engine,
                                          interfaces::segmentation_mask_type type)
{
    return std::make_shared<common_mask<Bytes, Gpu>>(std::move(name), engine, type);
}

// The side is a template argument because the makers in the table share one signature that has no
// room for it. Here it becomes the constructor's last argument.
template <class Pair, bool Left, class Gpu = void>
std::shared_ptr<segmentation_mask> sided(std::string name, fxr_render_engine* engine,
                                         interfaces::segmentation_mask_type type)
{
    return std::make_shared<left_right_mask<Pair, Gpu>>(std::move(name), engine, type, Left);
}

// The type stays unnamed because the constructor used here takes none; the parameter is there only
// to fit mask_maker.
std::shared_ptr<segmentation_mask> lips_shining(std::string name, fxr_render_engine* engine,
                                                interfaces::segmentation_mask_type)
{
    return std::make_shared<lips_shine_mask>(std::move(name), engine);
}

// Indexed by the mask type's value.
constexpr mask_maker k_makers[] = {
    common<background_mask_event, background_mask_gpu_event>,
    common<hair_mask_event, hair_mask_gpu_event>,
    common<skin_mask_event, skin_mask_gpu_event>,
    common<lips_mask_event, lips_mask_gpu_event>,
    common<teeth_mask_event>,
    sided<eyes_iris_mask, true, eyes_iris_mask_gpu>,
    sided<eyes_iris_mask, false, eyes_iris_mask_gpu>,
    sided<eyes_pupil_mask, true>,
    sided<eyes_pupil_mask, false>,
    sided<eyes_corneosclera_mask, true>,
    sided<eyes_corneosclera_mask, false>,
    lips_shining,
    common<occlusion_mask_event>,
    common<body_mask_event>,
    common<hair_strand_mask_event>,
    common<neck_mask_event>,
    sided<brows_mask, true>,
    sided<brows_mask, false>,
    common<nails_segm_result>,
    common<face_mask_event>,
    common<face_skin_mask_event>,
    common<lips_glare_mask_event>,
};

} // namespace

std::shared_ptr<segmentation_mask>
make_segmentation_mask(const std::string& name, interfaces::segmentation_mask_type type, fxr_render_engine* engine)
{
    const auto value = static_cast<std::int32_t>(type);
    // The makers must stand in the same order as the mask names: value 5 picks the left half of
    // eyes_iris_mask and is named "left_eye". With 22 makers, 21 is the last value accepted and 22
    // gives null.
    if (value < 0 || static_cast<std::size_t>(value) >= std::size(k_makers))
        return nullptr;
    return k_makers[static_cast<std::size_t>(value)](name, engine, type);
}

} // namespace zvl::assets
