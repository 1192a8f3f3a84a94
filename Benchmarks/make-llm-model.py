#!/usr/bin/env python3
"""Writes a language model of the default on-device model's shape (Qwen2.5-1.5B-Instruct) with random
weights, with llama.cpp's own GGUF writer, and quantizes it to Q4_K_M with llama.cpp's quantize tool.

A model's compute depends on its shape, not on its weights: this file costs the runtime what the
default model costs to load, to read a prompt and to write a token, without downloading it. The shape:
architecture qwen2, 28 layers, 1536 wide, 12 attention heads and 2 key/value heads of 128, a
feed-forward width of 8960, biases on the query, key and value projections, the output matrix tied to
the token embeddings, 32,768 positions, rope base 1e6. The tokenizer is the real one: the Qwen2
byte-level BPE vocabulary and merges (151,936 entries) from the vocabulary file llama.cpp's source
ships for its tokenizer tests, with Qwen2.5's added tokens, end-of-turn token and chat template, so
that the program's prompts read as many tokens as with the real model.

Random weights would answer random tokens up to the answer's token limit, and voice edit could never
find its <answer>. So, as the tests' tiny model does, the answer is chosen: the chat template ends the
prompt with a control token <|answerN|>, picked by the first --when SUBSTRING found in a message, and
the model then spells that answer and ends the turn. It does so with its shape intact: the weights of
every layer stay random, the answering tokens' embeddings get large values on a few dimensions of
their own, which the random layers barely move. With the output tied to the embeddings, a token's
logit is the final state's product with that token's embedding, scaled by the final norm's weights:
each answering token has a dimension of its own whose norm weight is negative (so it never predicts
itself) and shares one dimension with the token before it and one with the token after it, whose
norm weights grow along the answer (so the next token always wins over the previous one). Each of
these values sits alone in its block of 256, which the quantizer keeps to fp16's precision. An
answering token is used once across all answers (it has one successor): a piece that recurs is spelt
the next time with other tokens.

Needs numpy (Debian: python3-numpy) and the llama.cpp source the build fetched (build/llama.cpp/src/
llama_cpp); the quantize tool is built from that source into build/ondevice-bench/quantize-build, once,
by this script only, on the processors given with --build-cpus.

    make-llm-model.py --output model.gguf --answer "Hello." --when "Translate" "こんにちは。"
"""
import argparse
import importlib.util
import json
import os
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
LLAMA_SOURCE = os.path.join(ROOT, "build", "llama.cpp", "src", "llama_cpp")
QUANTIZE_BUILD = os.path.join(ROOT, "build", "ondevice-bench", "quantize-build")
QUANTIZE = os.path.join(QUANTIZE_BUILD, "bin", "llama-quantize")
sys.path.insert(0, os.path.join(LLAMA_SOURCE, "gguf-py"))

import numpy as np  # noqa: E402
import gguf  # noqa: E402

N_VOCAB = 151936
N_EMBD = 1536
N_LAYER = 28
N_HEAD = 12
N_HEAD_KV = 2
HEAD_DIM = N_EMBD // N_HEAD
N_FF = 8960
N_CTX_TRAIN = 32768
ROPE_BASE = 1e6
RMS_EPS = 1e-6
SCALE = 0.02          # the random weights' standard deviation, as a freshly initialised model's
EOT = 151645          # <|im_end|>, the end of a turn
ENDOFTEXT = 151643
# Qwen2.5's added tokens beyond the base vocabulary (the vocabulary file has Qwen2's, which ends at
# <|im_end|>): id, text, whether it is a control token.
ADDED = [(151646 + i, text, True) for i, text in enumerate(
    ["<|object_ref_start|>", "<|object_ref_end|>", "<|box_start|>", "<|box_end|>", "<|quad_start|>",
     "<|quad_end|>", "<|vision_start|>", "<|vision_end|>", "<|vision_pad|>", "<|image_pad|>", "<|video_pad|>"])] + \
    [(151657 + i, text, False) for i, text in enumerate(
        ["<tool_call>", "</tool_call>", "<|fim_prefix|>", "<|fim_middle|>", "<|fim_suffix|>", "<|fim_pad|>",
         "<|repo_name|>", "<|file_sep|>"])]
FIRST_START = 151900  # the answers' start tokens take padding slots from here

# The steering dimensions: each answering token's own dimension in the first block of 256, the links
# between neighbours alternating between the second and the third block, so that no token has two
# values in one block.
OWN, LINKS = 0, 256
STEER = 5000.0        # the steering values; the random layers add a few units to the residual stream
OWN_FACTOR = 4.0      # a token's own value, with a negative norm weight: its self-logit stays lowest
LINK_GROWTH = 0.05    # the norm weight of each link grows by this along an answer


def bytes_to_unicode():
    """GPT-2's mapping of bytes to printable characters, in which byte-level BPE vocabularies are
    written: the inverse of the whisper test model's map, which reads them back."""
    fixture = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Tests", "EndToEnd", "Fixtures",
                           "make-whisper-test-model.py")
    spec = importlib.util.spec_from_file_location("whisper_test_model", fixture)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return {b: c for c, b in module.byte_decoder().items()}


def read_vocabulary():
    """The Qwen2 vocabulary file's tokens, types and merges, with Qwen2.5's added tokens."""
    path = os.path.join(LLAMA_SOURCE, "models", "ggml-vocab-qwen2.gguf")
    if not os.path.exists(path):
        sys.exit("%s is missing: build the program once (it fetches llama.cpp's source)" % path)
    reader = gguf.GGUFReader(path)
    tokens = list(reader.fields["tokenizer.ggml.tokens"].contents())
    types = list(reader.fields["tokenizer.ggml.token_type"].contents())
    merges = list(reader.fields["tokenizer.ggml.merges"].contents())
    if len(tokens) != N_VOCAB or tokens[EOT] != "<|im_end|>":
        sys.exit("%s is not the Qwen2 vocabulary this script expects" % path)
    for token, text, control in ADDED:
        tokens[token] = text
        types[token] = gguf.TokenType.CONTROL if control else gguf.TokenType.USER_DEFINED
    return tokens, types, merges


def spell(text, tokens, types, used):
    """Token ids whose pieces spell `text`, none of them in `used`: the longest pieces first."""
    mapping = bytes_to_unicode()
    target = "".join(mapping[b] for b in text.encode("utf-8"))
    by_piece = {piece: i for i, piece in enumerate(tokens) if types[i] == gguf.TokenType.NORMAL}
    longest = max(len(piece) for piece in by_piece)

    def search(at, taken):
        if at == len(target):
            return []
        for end in range(min(len(target), at + longest), at, -1):
            token = by_piece.get(target[at:end])
            if token is None or token in used or token in taken:
                continue
            rest = search(end, taken | {token})
            if rest is not None:
                return [token] + rest
        return None

    sys.setrecursionlimit(max(1000, 4 * len(target)))
    found = search(0, frozenset())
    if found is None:
        sys.exit("cannot spell %r with tokens not used yet" % text)
    return found


def answer_chains(default_answer, cues, tokens, types):
    """Each answer as its chain of tokens: the start token, the answer's pieces, the end of the turn.
    The start tokens take padding slots, renamed to control tokens."""
    answers = [answer for _, answer in cues] + [default_answer]
    chains, used = [], set()
    for index, answer in enumerate(answers):
        start = FIRST_START + index
        tokens[start] = "<|answer%d|>" % index
        types[start] = gguf.TokenType.CONTROL
        pieces = spell(answer, tokens, types, used)
        used.update(pieces)
        chains.append([start] + pieces + [EOT])
    return chains


def chat_template(cues, starts):
    """Qwen2.5's own chat template, the answer's start token after the assistant's header."""
    with open(os.path.join(LLAMA_SOURCE, "models", "templates", "Qwen-Qwen2.5-7B-Instruct.jinja")) as f:
        template = f.read()
    header = "{{- '<|im_start|>assistant\\n' }}"
    if template.count(header) != 1:
        sys.exit("Qwen2.5's chat template is not as this script expects")
    choose = "{%% set ns_answer = namespace(start='%s') %%}" % starts[-1]
    for index in reversed(range(len(cues))):
        choose += ("{%% for message in messages %%}{%% if %s in message['content'] %%}"
                   "{%% set ns_answer.start = '%s' %%}{%% endif %%}{%% endfor %%}"
                   % (json.dumps(cues[index][0], ensure_ascii=False), starts[index]))
    return choose + template.replace(header, header + "{{- ns_answer.start }}")


def steering(chains):
    """The embedding rows of the answering tokens and the final norm's weights: {token: {dimension:
    value}} and {dimension: weight}."""
    rows, norm = {}, {}
    own = link = 0
    for chain in chains:
        for position, token in enumerate(chain[:-1]):
            if own >= 256 or link >= 512:
                sys.exit("the answers are too long for the steering dimensions")
            row = rows.setdefault(token, {})
            row[OWN + own] = OWN_FACTOR * STEER
            norm[OWN + own] = -1.0
            own += 1
            dimension = LINKS + (link % 2) * 256 + link // 2
            link += 1
            norm[dimension] = 1.0 + LINK_GROWTH * position
            row[dimension] = STEER                      # this token's way out...
            rows.setdefault(chain[position + 1], {})[dimension] = STEER   # ...and the next one's way in
    return rows, norm


def tensor(name, shape, dtype, rng, rows, norm):
    """One tensor's values: random matrices and biases, norms of ones, and the steering values."""
    if name.endswith("norm.weight"):
        weights = np.ones(shape, dtype=dtype)
        if name == "output_norm.weight":
            for dimension, weight in norm.items():
                weights[dimension] = weight
        return weights
    values = (rng.standard_normal(shape, dtype=np.float32) * SCALE).astype(dtype)
    if name == "token_embd.weight":
        values[:, :LINKS + 512] = 0  # the steering dimensions are the answering tokens' alone
        for token, row in rows.items():
            values[token, :] = 0
            for dimension, value in row.items():
                values[token, dimension] = value
    return values


def write_f16(path, default_answer, cues, seed):
    tokens, types, merges = read_vocabulary()
    chains = answer_chains(default_answer, cues, tokens, types)
    rows, norm = steering(chains)
    writer = gguf.GGUFWriter(path, "qwen2")
    writer.add_name("Qwen2.5-1.5B-Instruct shape, random weights")
    writer.add_file_type(gguf.LlamaFileType.MOSTLY_F16)
    writer.add_context_length(N_CTX_TRAIN)
    writer.add_embedding_length(N_EMBD)
    writer.add_block_count(N_LAYER)
    writer.add_feed_forward_length(N_FF)
    writer.add_head_count(N_HEAD)
    writer.add_head_count_kv(N_HEAD_KV)
    writer.add_rope_freq_base(ROPE_BASE)
    writer.add_layer_norm_rms_eps(RMS_EPS)
    writer.add_tokenizer_model("gpt2")
    writer.add_tokenizer_pre("qwen2")
    writer.add_token_list(tokens)
    writer.add_token_types(types)
    writer.add_token_merges(merges)
    writer.add_eos_token_id(EOT)
    writer.add_pad_token_id(ENDOFTEXT)
    writer.add_bos_token_id(ENDOFTEXT)
    writer.add_add_bos_token(False)
    writer.add_chat_template(chat_template(cues, [tokens[chain[0]] for chain in chains]))
    # The tensors' list first (their shapes and types), then their data one at a time, so that 3 GB
    # are never held at once.
    for name, shape, dtype in layout():
        writer.add_tensor_info(name, shape, np.dtype(dtype), int(np.prod(shape)) * np.dtype(dtype).itemsize)
    writer.write_header_to_file()
    writer.write_kv_data_to_file()
    writer.write_ti_data_to_file()
    rng = np.random.default_rng(seed)
    for name, shape, dtype in layout():
        writer.write_tensor_data(tensor(name, shape, dtype, rng, rows, norm))
    writer.close()
    return chains


def layout():
    """(name, shape as numpy has it, dtype) of every tensor, in the file's order: F16 matrices, F32
    vectors."""
    kv = N_HEAD_KV * HEAD_DIM
    yield "token_embd.weight", (N_VOCAB, N_EMBD), np.float16
    for i in range(N_LAYER):
        for name, shape, dtype in (("attn_norm.weight", (N_EMBD,), np.float32),
                                   ("attn_q.weight", (N_EMBD, N_EMBD), np.float16),
                                   ("attn_q.bias", (N_EMBD,), np.float32),
                                   ("attn_k.weight", (kv, N_EMBD), np.float16),
                                   ("attn_k.bias", (kv,), np.float32),
                                   ("attn_v.weight", (kv, N_EMBD), np.float16),
                                   ("attn_v.bias", (kv,), np.float32),
                                   ("attn_output.weight", (N_EMBD, N_EMBD), np.float16),
                                   ("ffn_norm.weight", (N_EMBD,), np.float32),
                                   ("ffn_gate.weight", (N_FF, N_EMBD), np.float16),
                                   ("ffn_up.weight", (N_FF, N_EMBD), np.float16),
                                   ("ffn_down.weight", (N_EMBD, N_FF), np.float16)):
            yield "blk.%d.%s" % (i, name), shape, dtype
    yield "output_norm.weight", (N_EMBD,), np.float32


def quantize_tool(cpus, jobs):
    """llama.cpp's quantize tool, built once from the fetched source into a folder of its own, on the
    processors `cpus` with `jobs` compilers, so that it does not slow the machine's other work."""
    if os.path.exists(QUANTIZE):
        return QUANTIZE
    if not os.path.exists(os.path.join(LLAMA_SOURCE, "CMakeLists.txt")):
        sys.exit("%s is missing: build the program once (it fetches llama.cpp's source)" % LLAMA_SOURCE)
    pinned = ["taskset", "-c", cpus] if cpus else []
    print("  building llama-quantize into %s (once)" % QUANTIZE_BUILD, flush=True)
    subprocess.run(pinned + ["cmake", "-S", LLAMA_SOURCE, "-B", QUANTIZE_BUILD, "-G", "Ninja",
                             "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_SHARED_LIBS=OFF", "-DGGML_NATIVE=ON",
                             "-DGGML_BACKEND_DL=OFF", "-DGGML_CPU_ALL_VARIANTS=OFF", "-DGGML_OPENMP=OFF",
                             "-DGGML_CCACHE=OFF", "-DLLAMA_BUILD_TESTS=OFF", "-DLLAMA_BUILD_EXAMPLES=OFF",
                             "-DLLAMA_BUILD_SERVER=OFF", "-DLLAMA_BUILD_TOOLS=ON", "-DLLAMA_OPENSSL=OFF",
                             "-DLLAMA_CURL=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(pinned + ["cmake", "--build", QUANTIZE_BUILD, "--target", "llama-quantize", "-j", str(jobs)],
                   check=True, stdout=subprocess.DEVNULL)
    return QUANTIZE


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", required=True, help="the Q4_K_M model file to write")
    parser.add_argument("--answer", required=True, help="the answer when no cue matches")
    parser.add_argument("--when", nargs=2, action="append", default=[], metavar=("SUBSTRING", "ANSWER"),
                        help="answer ANSWER when a message contains SUBSTRING (the first cue found wins)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--build-cpus", default="4-7", help="processors for building the quantize tool (taskset -c)")
    parser.add_argument("--build-jobs", type=int, default=4)
    args = parser.parse_args()
    tool = quantize_tool(args.build_cpus, args.build_jobs)
    f16 = args.output + ".f16.partial"
    partial = args.output + ".partial"
    try:
        chains = write_f16(f16, args.answer, [tuple(cue) for cue in args.when], args.seed)
        done = subprocess.run([tool, f16, partial, "Q4_K_M"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              text=True, errors="replace")
        if done.returncode != 0:
            sys.exit("llama-quantize failed (%d):\n%s" % (done.returncode, done.stderr[-2000:]))
        os.replace(partial, args.output)
    finally:
        for leftover in (f16, partial):
            if os.path.exists(leftover):
                os.unlink(leftover)
    print("  %s: answers of %s tokens" % (args.output, ", ".join(str(len(c) - 2) for c in chains)))


if __name__ == "__main__":
    main()
