// The questions' answers agreed on by the ranks at each level's end, and
// brought to rank 0 with their witnesses after the search.
#include "distributed/answers.h"

#include "distributed/gather.h"
#include "types/budget_allocator.h"

namespace {

// A question's answer on one rank, as numbers: whether it answered, then
// per witness (the one of an Always or Find question, the least and the
// most of a Bound one) its value, depth, number and length. The witnesses'
// bytes follow apart, in the same order.
constexpr size_t kWitnesses = 3;
constexpr size_t kWitnessWords = 4;
constexpr size_t kAnswerWords = 1 + kWitnesses * kWitnessWords;

// As many as the questions times the ranks: charged to the budget.
template <typename T>
using Held = std::vector<T, BudgetAllocator<T>>;

struct Found {
    int64_t m_value;
    const Witness* m_witness;
};

}  // namespace

void AgreeOnAnswers(MPI_Comm comm, std::vector<uint8_t>& answered) {
    MPI_Allreduce(MPI_IN_PLACE, answered.data(), static_cast<int>(answered.size()), MPI_UINT8_T, MPI_MAX, comm);
}

void ReduceAnswers(MPI_Comm comm, const StateQuestions& questions, std::vector<QuestionAnswer>& answers,
                   std::vector<uint64_t>& owners) {
    int rank = 0, ranks = 1;
    MPI_Comm_rank(comm, &rank);
    MPI_Comm_size(comm, &ranks);
    const size_t asked = questions.Size();
    Held<int64_t> mine(asked * kAnswerWords, 0);
    std::vector<uint8_t> bytes;
    for (size_t q = 0; q < asked; ++q) {
        const QuestionAnswer& answer = answers[q];
        int64_t* const words = mine.data() + q * kAnswerWords;
        words[0] = answer.m_answered ? 1 : 0;
        if (!answer.m_answered) continue;
        const Found found[kWitnesses] = {
            {0, &answer.m_witness}, {answer.m_least, &answer.m_leastWitness}, {answer.m_most, &answer.m_mostWitness}};
        for (size_t w = 0; w < kWitnesses; ++w) {
            const Witness& witness = *found[w].m_witness;
            int64_t* const at = words + 1 + w * kWitnessWords;
            at[0] = found[w].m_value;
            at[1] = witness.m_depth;
            at[2] = witness.m_number;
            at[3] = static_cast<int64_t>(witness.m_bytes.size());
            bytes.insert(bytes.end(), witness.m_bytes.begin(), witness.m_bytes.end());
        }
    }
    Held<int64_t> all(rank == 0 ? mine.size() * static_cast<size_t>(ranks) : 0);
    MPI_Gather(mine.data(), static_cast<int>(mine.size()), MPI_INT64_T, all.data(), static_cast<int>(mine.size()),
               MPI_INT64_T, 0, comm);
    std::vector<uint8_t> allBytes;
    std::vector<int> starts, sizes;
    GatherBytes(comm, bytes, allBytes, starts, sizes);
    if (rank != 0) return;

    // Where each rank's witness of each question begins in allBytes.
    Held<size_t> offset(static_cast<size_t>(ranks) * asked * kWitnesses, 0);
    for (int r = 0; r < ranks; ++r) {
        size_t at = static_cast<size_t>(starts[static_cast<size_t>(r)]);
        for (size_t q = 0; q < asked; ++q) {
            const int64_t* const words = all.data() + (static_cast<size_t>(r) * asked + q) * kAnswerWords;
            if (words[0] == 0) continue;
            for (size_t w = 0; w < kWitnesses; ++w) {
                offset[(static_cast<size_t>(r) * asked + q) * kWitnesses + w] = at;
                at += static_cast<size_t>(words[1 + w * kWitnessWords + 3]);
            }
        }
    }
    // Witness w of question q: the rank's whose value is the best (least
    // for w 1, most for w 2, any for w 0), then the shallowest, then the
    // first rank.
    auto choose = [&](size_t q, size_t w, Witness& witness, int64_t& value) {
        int best = -1;
        const int64_t* chosen = nullptr;
        for (int r = 0; r < ranks; ++r) {
            const int64_t* const words = all.data() + (static_cast<size_t>(r) * asked + q) * kAnswerWords;
            if (words[0] == 0) continue;
            const int64_t* const at = words + 1 + w * kWitnessWords;
            bool better = chosen == nullptr;
            if (!better && at[0] != chosen[0]) better = w == 1 ? at[0] < chosen[0] : w == 2 && at[0] > chosen[0];
            else if (!better) better = at[1] < chosen[1];
            if (better) {
                best = r;
                chosen = at;
            }
        }
        if (chosen == nullptr) return false;
        value = chosen[0];
        witness.m_depth = static_cast<uint32_t>(chosen[1]);
        const uint8_t* const start = allBytes.data() + offset[(static_cast<size_t>(best) * asked + q) * kWitnesses + w];
        witness.m_bytes.assign(start, start + chosen[3]);
        witness.m_number = static_cast<uint32_t>(owners.size());
        owners.push_back(uint64_t(static_cast<uint32_t>(best)) << 32 | static_cast<uint32_t>(chosen[2]));
        return true;
    };
    for (size_t q = 0; q < asked; ++q) {
        QuestionAnswer answer;
        int64_t ignored = 0;
        if (questions.Kind(q) == QuestionKind::Bound) {
            answer.m_answered = choose(q, 1, answer.m_leastWitness, answer.m_least);
            if (answer.m_answered) choose(q, 2, answer.m_mostWitness, answer.m_most);
        } else {
            answer.m_answered = choose(q, 0, answer.m_witness, ignored);
        }
        answers[q] = std::move(answer);
    }
}
