/*
 * Fits a head pose and the first eight shape latents to 68 target points by nonlinear least
 * squares. `solve_latents` repairs the start vector, derives landmark weights and a temporal
 * weight from the targets, and passes both to a functor that Eigen's Levenberg-Marquardt solver
 * evaluates repeatedly. For each trial vector the functor projects the model and fills 131
 * residuals. It keeps references to the solver's inputs, so it must not outlive the call that
 * built it. Contour re-binding comes last, with the fitted pose, and so cannot affect the fit just
 * finished.
 */
#include "zvl/recognizer/internal/features/zor/landmark_fitting.hpp"

#include "zvl/recognizer/internal/features/zor/contour_rebinding.hpp"
#include "zvl/recognizer/internal/features/zor/face_tables.hpp"
#include "zvl/recognizer/internal/features/zor/landmark_regions.hpp"

#include <unsupported/Eigen/NonLinearOptimization>

#include <array>
#include <cmath>

namespace zvl::features {

namespace {

constexpr float log_prior_constant = -19.183168f;
// With the constant at about -19.2, the quadratic part of the log prior must fall below about
// -180.8 before start latents are discarded.
constexpr float prior_floor = -200.0f;
constexpr float difference_step = 0.01f;

// Per thread, so parallel solves do not overwrite each other's count; it reads 0 until the
// thread's first solve.
thread_local int t_last_evaluations = 0;

Eigen::Matrix2Xf as_points(std::span<const float> values)
{
    Eigen::Matrix2Xf out(2, NEURO_ZOR_LNDS_CNT);
    for (int i = 0; i < NEURO_ZOR_LNDS_CNT; ++i) {
        out(0, i) = values[static_cast<std::size_t>(2 * i)];
        out(1, i) = values[static_cast<std::size_t>(2 * i + 1)];
    }
    return out;
}

// An index past the end counts as unset, so a short or empty mask switches those landmarks off
// instead of reading out of range.
bool mask_bit(const std::vector<bool>& mask, int i)
{
    return static_cast<std::size_t>(i) < mask.size() && mask[static_cast<std::size_t>(i)];
}

// Distance of a projected landmark to its chain of targets: the nearest
// point of the polyline through them (a chain of one is a point).
float chain_distance(const Eigen::Vector2f& p, const Eigen::Matrix2Xf& targets, std::span<const std::int32_t> chain)
{
    // The chain needs at least one entry. For a segment from (0,0) to (10,0), p = (4,3) gives t =
    // 0.4 and distance 3, while p = (-3,4) gives t = -0.3, clamped to 0, and distance 5.
    float d = (p - targets.col(chain[0])).norm();
    for (std::size_t m = 1; m < chain.size(); ++m) {
        const Eigen::Vector2f a = targets.col(chain[m - 1]);
        const Eigen::Vector2f ab = targets.col(chain[m]) - a;
        float t = (p - a).dot(ab) / ab.squaredNorm();
        // Two coincident targets give 0/0 here. Skipping the segment loses nothing, because its
        // single point was already measured.
        if (std::isnan(t))
            continue;
        t = std::clamp(t, 0.0f, 1.0f);
        d = std::min(d, (p - a - t * ab).norm());
    }
    return d;
}

// Evaluation is const for the solver, so the work buffers are mutable; one instance must not be
// evaluated from two threads at once.
class landmark_fit_functor {
public:
    using Scalar = float;
    using InputType = Eigen::VectorXf;
    using ValueType = Eigen::VectorXf;
    using JacobianType = Eigen::MatrixXf;
    enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };

    landmark_fit_functor(const projection_model& model, const Eigen::Matrix2Xf& targets,
                         const std::vector<float>& parameters, const std::array<float, 68>& weights,
                         float temporal_weight, const std::vector<bool>& mask)
        : m_model(model), m_targets(targets), m_weights(weights), m_temporal_weight(temporal_weight), m_mask(mask)
    {
        const model_pose start = make_model_pose(parameters);
        m_start_rotation = start.rotation;
        m_start_tx = start.tx;
        m_start_ty = start.ty;
        m_start_log_scale = start.log_scale;
        for (int j = 0; j < latent_count; ++j)
            m_start_latents[static_cast<std::size_t>(j)] = parameters[static_cast<std::size_t>(6 + j)];
        // Trial vectors overwrite just the first 8 latents, so entries 8 to 29 keep these start
        // values throughout the solve.
        m_current_latents = m_start_latents;
        // A temporal weight of 1 gives 0.5, and 0.2 gives 0.9. `df` scales the whole Jacobian by
        // this, so an undamped solver step grows by the inverse, to double length at 0.5.
        m_jacobian_scale = static_cast<float>(1.0 - 0.5 * static_cast<double>(temporal_weight));
        for (int i = 0; i < NEURO_ZOR_LNDS_CNT; ++i)
            m_chains[static_cast<std::size_t>(i)] = neighbour_chain(i);
    }

    int inputs() const { return free_parameter_count; }
    int values() const { return fit_residual_count; }

    // Residual layout: 0-67 landmark distances, 68-97 latent changes, 98 rotation, 99 translation,
    // 100 scale, 101-130 latent prior. The total must match `fit_residual_count`.
    int operator()(const Eigen::VectorXf& x, Eigen::VectorXf& f) const
    {
        f.resize(fit_residual_count);
        for (int j = 0; j < 8; ++j)
            m_current_latents[static_cast<std::size_t>(j)] = x[6 + j];
        model_pose pose;
        pose.rotation = rotation_of(x[0], x[1], x[2]);
        pose.tx = x[3];
        pose.ty = x[4];
        // The solver works on the plain scale while the pose stores its logarithm, so x[5] has to
        // be positive.
        pose.log_scale = std::log(x[5]);
        project_landmarks(m_model, pose, m_current_latents.data(), m_projected);

        for (int i = 0; i < NEURO_ZOR_LNDS_CNT; ++i) {
            const float d = mask_bit(m_mask, i)
                                ? chain_distance(m_projected.col(i), m_targets, m_chains[static_cast<std::size_t>(i)])
                                : 0.0f;
            f[i] = 2.0f * m_weights[static_cast<std::size_t>(i)] * d;
        }

        const float temporal = m_temporal_weight * 0.8f;
        for (int j = 0; j < latent_count; ++j) {
            const auto u = static_cast<float>(static_cast<double>(m_current_latents[static_cast<std::size_t>(j)] -
                                                                  m_start_latents[static_cast<std::size_t>(j)]) *
                                              0.10714285714285714);
            f[68 + j] = temporal * u;
        }
        // A quaternion and its negative describe the same turn. Taking |w| keeps the angle within
        // 0 to pi; without it, w = -1 would read as a full turn instead of none.
        const Eigen::Quaternionf delta = m_start_rotation * pose.rotation.conjugate();
        const float angle = 2.0f * std::atan2(delta.vec().norm(), std::abs(delta.w()));
        f[98] = temporal * (5.5f * angle);
        f[99] = temporal * (0.01f * Eigen::Vector2f(x[3] - m_start_tx, x[4] - m_start_ty).norm());
        f[100] = temporal * (0.1f * std::abs(std::exp(pose.log_scale) - std::exp(m_start_log_scale)));

        // Pulls the latents towards zero. The 22 fixed ones add a constant cost and have zero rows
        // in the Jacobian.
        for (int j = 0; j < latent_count; ++j)
            f[101 + j] = m_current_latents[static_cast<std::size_t>(j)] * 75.0f / 7.0f;
        return 0;
    }

    // Central differences; returning 0 keeps these evaluations out of the
    // solver's budget.
    int df(const Eigen::VectorXf& x, Eigen::MatrixXf& jacobian) const
    {
        jacobian.resize(fit_residual_count, free_parameter_count);
        Eigen::VectorXf probe = x;
        for (int j = 0; j < free_parameter_count; ++j) {
            probe[j] = x[j] + difference_step;
            (*this)(probe, m_plus);
            probe[j] = x[j] - difference_step;
            (*this)(probe, m_minus);
            // Restored from x rather than by adding the step back, so no rounding error leaks into
            // the next column. One Jacobian costs 28 evaluations.
            probe[j] = x[j];
            jacobian.col(j) = (m_plus - m_minus) * m_jacobian_scale / (2.0f * difference_step);
        }
        return 0;
    }

private:
    const projection_model& m_model;
    const Eigen::Matrix2Xf& m_targets;
    Eigen::Quaternionf m_start_rotation;
    float m_start_tx = 0, m_start_ty = 0, m_start_log_scale = 0;
    std::array<float, latent_count> m_start_latents{};
    const std::array<float, 68>& m_weights;
    float m_temporal_weight;
    const std::vector<bool>& m_mask;
    mutable std::array<float, latent_count> m_current_latents{};
    float m_jacobian_scale;
    std::array<std::span<const std::int32_t>, NEURO_ZOR_LNDS_CNT> m_chains;
    mutable Eigen::Matrix2Xf m_projected;
    mutable Eigen::VectorXf m_plus, m_minus;
};

} // namespace

// Adds minus half the precision-weighted square of the offset from the prior mean; at the mean
// itself the result is the constant.
float latent_log_prior(std::span<const float> latents)
{
    std::array<float, latent_count> d{};
    for (std::size_t j = 0; j < d.size(); ++j)
        d[j] = latents[j] - latent_prior_mean[j];
    float sum = log_prior_constant;
    for (std::size_t i = 0; i < d.size(); ++i)
        for (std::size_t j = 0; j < d.size(); ++j)
            sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(d[j]) *
                                                                    (-0.5 * static_cast<double>(d[i])) *
                                                                    static_cast<double>(latent_prior_precision[j][i]));
    return sum;
}

int last_solve_evaluations() { return t_last_evaluations; }

std::vector<float> solve_latents(projection_model& landmark_model, const projection_model& vertex_model,
                                 const projection_model& default_landmark_model, const mesh_topology& topology,
                                 std::span<const float> targets, float tolerance, float image_extent,
                                 std::span<const float> references, std::vector<float>& parameters,
                                 int evaluation_budget, const std::vector<bool>& mask)
{
    // The logarithm of the scale is taken later, so zero or negative values restart at 1; NaN is
    // left as it is.
    if (!(parameters[5] > 0.0f) && !std::isnan(parameters[5]))
        parameters[5] = 1.0f;
    const std::span<const float> latents(parameters.data() + pose_parameter_count, latent_count);
    if (latent_log_prior(latents) < prior_floor)
        std::fill(parameters.begin() + pose_parameter_count, parameters.begin() + parameter_count, 0.0f);

    const Eigen::Matrix2Xf a = as_points(targets);
    const Eigen::Matrix2Xf b = as_points(references);
    const model_pose start = make_model_pose(parameters);
    const float s0 = std::exp(start.log_scale);

    const std::array<float, latent_count> zero_latents{};
    const Eigen::Matrix2Xf mean_shape = project_landmarks(landmark_model, start, zero_latents.data());
    std::array<float, 68> weights{};
    float motion = 0.0f;
    for (int i = 0; i < NEURO_ZOR_LNDS_CNT; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // Targets far from the mean shape at the start pose lose influence: at a distance of 400
        // times the start scale, the table weight drops to about 0.37 of itself.
        weights[k] = landmark_weights[k] * std::exp(-(a.col(i) - mean_shape.col(i)).norm() / (400.0f * s0));
        motion += weights[k] * (a.col(i) - b.col(i)).norm();
    }
    // Targets equal to the references give weight 1 and the strongest hold on the start values;
    // weighted motion of 600 times the start scale leaves about 0.37.
    const float temporal_weight = std::exp(-motion / (600.0f * s0));

    landmark_fit_functor functor(landmark_model, a, parameters, weights, temporal_weight, mask);
    Eigen::LevenbergMarquardt<landmark_fit_functor, float> solver(functor);
    // Eigen's default is 100; this much smaller factor keeps the first trust region, and so the
    // first step, short.
    solver.parameters.factor = 0.1f;
    solver.parameters.maxfev = evaluation_budget;
    solver.parameters.ftol = tolerance;
    solver.parameters.xtol = 0.001f;
    solver.parameters.gtol = 0.3f;
    Eigen::VectorXf x = Eigen::Map<const Eigen::VectorXf>(parameters.data(), free_parameter_count);
    solver.nfev = 0;
    // The status is not inspected: x is taken as the solver leaves it, even when the evaluation
    // budget ran out before convergence.
    solver.minimize(x);
    t_last_evaluations = static_cast<int>(solver.nfev);
    // Copies back 6 pose values and 8 latents; the remaining 22 latents in `parameters` stay as
    // they entered the solve.
    std::copy(x.data(), x.data() + free_parameter_count, parameters.begin());

    const model_pose fitted = make_model_pose(parameters);
    // For example, an extent of 1280 at scale 2 becomes 2560, and 256 is passed on.
    const float extent_scaled = image_extent * parameters[5];
    rebind_contour_landmarks(landmark_model, vertex_model, default_landmark_model, topology, fitted, a,
                             static_cast<double>(extent_scaled) / 10.0);
    return parameters;
}

} // namespace zvl::features
