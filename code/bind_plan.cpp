// The plan of the faster searches: what the steps of an alternative need,
// worked out once the alternative is compiled, so that a search starts at
// once. Search picks the search the plan allows; each finds what Bind(0)
// finds.
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "code/alternative.h"
#include "net/place.h"

namespace {

// The tables PlanSearch fills hold at most an entry of each per step, a tree
// or hash node of a few dozen bytes.
constexpr size_t kScratchBytesPerStep = 4 * 64;

}  // namespace

void Alternative::PlanSearch() {
    const size_t n = m_bindSteps.size();
    // Charged before any of it is made; the places are at most the steps.
    constexpr size_t kPerStep = sizeof(StepPlan) + 2 * sizeof(uint32_t) + sizeof(const Token*) +
                                sizeof(const std::vector<uint32_t>*) + sizeof(std::pair<uint32_t, uint32_t>) +
                                FailedValues::BytesPerStep();
    constexpr size_t kPerPlace = sizeof(int32_t) + sizeof(const ValueIndex*) + sizeof(uint32_t) + 1;
    ChargedBytes scratch;
    scratch.Set(n * kScratchBytesPerStep);
    m_planCharge.Set(n * (kPerStep + kPerPlace));
    m_planned = true;
    m_pollUnits = PollUnits();
    m_plan.assign(n, StepPlan());
    m_planPlaces.clear();
    m_wantsIndex.clear();
    m_anyValueSteps = false;

    std::unordered_map<int32_t, uint32_t> slotOf;
    std::unordered_map<int32_t, int32_t> bindStepOf;
    // (place, kind, constant or variable) of a value or match step: the last
    // step so far needing that value on that place.
    std::map<std::tuple<int32_t, int32_t, int32_t>, int32_t> likeOf;
    for (size_t j = 0; j < n; ++j) {
        const BindStep& step = m_bindSteps[j];
        auto [slot, added] = slotOf.emplace(step.m_place, static_cast<uint32_t>(m_planPlaces.size()));
        if (added) {
            m_planPlaces.push_back(step.m_place);
            m_wantsIndex.push_back(false);
        }
        m_plan[j].m_placeSlot = slot->second;
        if (step.m_kind == STEP_BIND) {
            bindStepOf.emplace(step.m_value, static_cast<int32_t>(j));
        } else {
            if (step.m_kind == STEP_MATCH) {
                auto bound = bindStepOf.find(step.m_value);
                if (bound != bindStepOf.end()) m_plan[j].m_bindStep = bound->second;
            }
            int32_t& like = likeOf.try_emplace({step.m_place, step.m_kind, step.m_value}, -1).first->second;
            m_plan[j].m_likeStep = like;
            like = static_cast<int32_t>(j);
            m_wantsIndex[slot->second] = true;
            m_anyValueSteps = true;
        }
    }
    m_direct = n > 0 && !m_anyValueSteps && m_planPlaces.size() == n;

    // A bound token matters to later steps when a value or match step follows
    // on its place (it may take the last token of a value they need), or when
    // its variable is matched later (its value becomes a demand).
    std::vector<bool> demandLater(m_planPlaces.size(), false);
    std::unordered_set<int32_t> matchedLater;
    for (size_t j = n; j-- > 0;) {
        const BindStep& step = m_bindSteps[j];
        if (step.m_kind == STEP_BIND) {
            m_plan[j].m_recheck = demandLater[m_plan[j].m_placeSlot] || matchedLater.count(step.m_value) > 0;
        } else {
            demandLater[m_plan[j].m_placeSlot] = true;
            if (step.m_kind == STEP_MATCH) matchedLater.insert(step.m_value);
        }
    }

    m_cursor.assign(n, 0);
    m_rank.assign(n, 0);
    m_failed.assign(n, nullptr);
    m_failedValues.Resize(n);
    m_bucket.assign(n, nullptr);
    m_indexes.assign(m_planPlaces.size(), nullptr);
    m_need.assign(m_planPlaces.size(), 0);
    m_demands.clear();
    m_demands.reserve(n);
}
