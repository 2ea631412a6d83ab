// The modeller's questions over the ranks of an MPI job: each rank asks its
// own states; at each level's end they agree on what is answered, and after
// the search rank 0 takes the answers with their witnesses.
#pragma once

#include <mpi.h>

#include <cstdint>
#include <vector>

#include "explore/questions.h"
#include "explore/search.h"

// Per question, whether any rank has answered it (SearchPartner::AgreeAnswers).
void AgreeOnAnswers(MPI_Comm comm, std::vector<uint8_t>& answered);

// On rank 0: each question's answer from all the ranks'. Of an Always or
// Find question the shallowest witness, of a Bound question the least and
// the most value, each with the shallowest state that takes it; among equal
// ones the lowest rank's, so that a run gives the same report as the last.
// Each witness's m_number becomes an index into `owners`, appended to it,
// which holds the state's (rank << 32 | number). The others' answers are
// left as they were.
void ReduceAnswers(MPI_Comm comm, const StateQuestions& questions, std::vector<QuestionAnswer>& answers,
                   std::vector<uint64_t>& owners);
