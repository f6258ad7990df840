#pragma once
// Genomes: small feed-forward networks of float weights whose outputs are delivered through
// a table of setters, and their breeding. The game configures them but evaluates none.
#include <cstdint>
#include <vector>

#include "engine/core/ByteStream.h"

namespace AI {

float Sigmoid(float x, float k);
float SignedSigmoid(float x, float k);

class OutputTable {
 public:
  using Setter = void (*)(void* context, float value);
  static constexpr int32_t kCapacity = 100;
  // False when the table is full.
  bool Register(Setter setter, void* context);
  void Set(int32_t index, float value) const;
  int32_t Count() const { return count_; }

 private:
  int32_t count_ = 0;
  Setter setters_[kCapacity] = {};
  void* contexts_[kCapacity] = {};
};
extern OutputTable Outputs;

// A layered network: hidden layers of equal width, then one output neuron per table entry.
class Genome {
 public:
  // Limits on what a saved record may claim, so that a damaged file cannot ask for an
  // arbitrary allocation.
  static constexpr int32_t kMaxInputs = 4096;
  static constexpr int32_t kMaxLayers = 64;
  static constexpr int32_t kMaxNeurons = 4096;

  Genome(int32_t inputs, const OutputTable* table, int32_t layers, int32_t neurons);
  // Reads one record; a record that does not fit is refused (ok() false, the genome blank).
  Genome(Core::ByteReader& in, const OutputTable* table);
  Genome(const Genome& other) = default;
  Genome& operator=(const Genome& other) = default;
  void CopyFrom(const Genome& other) { *this = other; }

  void Save(Core::ByteWriter& out) const;
  void Evaluate(float* inputs, bool normalise) const;
  float GetFitness() const { return fitness_; }
  void AddFitness(float value) { fitness_ += value; }
  void SetFitness(float value) { fitness_ = value; }
  void SetInputCount(int32_t) {}
  bool ok() const { return ok_; }

  int32_t Inputs() const { return inputs_; }
  int32_t Layers() const { return layers_; }
  int32_t Neurons() const { return neurons_; }
  int32_t OutputCount() const { return outputs_; }
  // Every weight and bias in the order the record and the crossover count them.
  std::vector<float>& Values() { return values_; }
  const std::vector<float>& Values() const { return values_; }

 private:
  int32_t ValueCount() const;
  int32_t inputs_ = 0;
  int32_t layers_ = 0;
  int32_t neurons_ = 0;
  int32_t outputs_ = 0;
  const OutputTable* table_ = nullptr;
  float fitness_ = 0.0f;
  bool ok_ = true;
  std::vector<float> values_;
};

// A chain of single neurons, one per output; each sees all inputs and the previous output.
class ChainGenome {
 public:
  static constexpr int32_t kMaxInputs = 4096;
  ChainGenome(const OutputTable* table, int32_t inputs, int32_t level);
  ~ChainGenome();
  ChainGenome(const ChainGenome&) = delete;
  ChainGenome& operator=(const ChainGenome&) = delete;

  // Reads the chain's records; false (and a blank single node) when they do not fit.
  bool Load(Core::ByteReader& in);
  void Save(Core::ByteWriter& out) const;
  void CopyFrom(const ChainGenome& other);
  void Evaluate(float* inputs, bool normalise, float previous);
  float GetFitness() const { return fitness_; }
  void SetFitness(float value) { fitness_ = value; }
  void AddFitness(float value) { fitness_ += value; }
  ChainGenome* GetNode(int32_t k);
  int32_t Length() const;
  void SetInputCount(int32_t n);
  void ResetUseCounts();

  int32_t UseCount() const { return useCount_; }
  int32_t OutputIndex() const { return outputIndex_; }
  int32_t InputCount() const { return inputs_; }
  std::vector<float>& Weights() { return weights_; }
  ChainGenome* Next() const { return next_; }
  void DropNext();

 private:
  void Blank();
  float fitness_ = 0.0f;
  int32_t useCount_ = 0;
  int32_t inputs_ = 0;
  std::vector<float> weights_;
  const OutputTable* table_ = nullptr;
  ChainGenome* next_ = nullptr;
  int32_t outputIndex_ = -1;
};

// Breeding.
constexpr float kDefeatedFitness = -1e20f;
extern int32_t ChainCrossoverRate;
extern int32_t GenomeCrossoverRate;
using ChainSelectorFn = ChainGenome* (*)(ChainGenome** array, int32_t count, float total, ChainGenome* excluded);
using GenomeSelectorFn = Genome* (*)(Genome** array, int32_t count, float total, Genome* excluded);
extern ChainSelectorFn ChainSelector;
extern GenomeSelectorFn GenomeSelector;

ChainGenome* SelectRoulette(ChainGenome** array, int32_t count, float total, ChainGenome* excluded);
Genome* SelectGenomeRoulette(Genome** array, int32_t count, float total, Genome* excluded);
ChainGenome* SelectTournament(ChainGenome** array, int32_t count, float total, ChainGenome* excluded);
Genome* SelectGenomeTournament(Genome** array, int32_t count, float total, Genome* excluded);
void MutateGenome(Genome* genome);
void CrossGenomes(Genome* a, Genome* b, Genome* c1, Genome* c2);
void NextGenomeGeneration(Genome** population, int32_t n);
float RandomStep(float scale);

class Evolution {
 public:
  void NextChainGeneration(ChainGenome** population, int32_t n, void* context);
  void MutateChain(ChainGenome* genome);
  void CrossChains(void* context, ChainGenome* a, ChainGenome* b, ChainGenome* c1, ChainGenome* c2);
  bool PruneChain(ChainGenome* node);
};

}  // namespace AI
