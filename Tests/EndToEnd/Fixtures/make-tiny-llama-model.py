#!/usr/bin/env python3
"""Writes a tiny GGUF language model (llama architecture, one layer) that answers every chat
request with a chosen text, for tests that run the bundled llama-server.

How it answers: the attention and feed-forward blocks write zeros (their output projections are
zero), so the residual stream after the layer is the current token's embedding. Embeddings are
one-hot (n_embd >= n_vocab), the final RMS norm keeps them one-hot, and output.weight maps token i
to a single next token with a large logit. The next token is thus a function of the current token
only, whatever the sampler. The chat template makes every prompt one control token <|answerN|>,
chosen by cues: the first --when SUBSTRING found in any message picks its answer, else the default
answer; the messages' text itself never reaches the prompt, so a request of any length costs one
token. The chain <|answerN|> -> word 1 -> word 2 -> ... -> </s> spells that answer. So one model
serves formatting, voice edit and translation, each keyed on words of the program's own instructions.

Vocabulary: SentencePiece-style ("llama" tokenizer) with <unk>, <s>, </s>, the start tokens, all 256
byte tokens <0xNN> (so any user text tokenizes, one token a byte) and one token per word of each
answer ("\u2581" marks a leading space). A word that recurs is spelt the next time as two pieces of
its own: llama.cpp refuses a vocabulary with a token twice.

Pure standard library: no numpy, no gguf-py. llama.cpp itself is the check that the file is right.

    make-tiny-llama-model.py --output model.gguf --answer "Hello." --when "Translate" "こんにちは。"
"""
import argparse
import json
import struct

GGUF_MAGIC = b"GGUF"
GGUF_VERSION = 3
ALIGNMENT = 32

# GGUF value types
T_UINT32, T_INT32, T_FLOAT32, T_BOOL, T_STRING, T_ARRAY = 4, 5, 6, 7, 8, 9
# ggml tensor types
GGML_F32 = 0
# llama token types
TOK_NORMAL, TOK_UNKNOWN, TOK_CONTROL, TOK_BYTE = 1, 2, 3, 6


def gguf_string(text):
    data = text.encode("utf-8")
    return struct.pack("<Q", len(data)) + data


def gguf_value(kind, value):
    if kind == T_UINT32:
        return struct.pack("<I", value)
    if kind == T_INT32:
        return struct.pack("<i", value)
    if kind == T_FLOAT32:
        return struct.pack("<f", value)
    if kind == T_BOOL:
        return struct.pack("<?", value)
    if kind == T_STRING:
        return gguf_string(value)
    raise ValueError(kind)


def gguf_kv(key, kind, value, element_kind=None):
    out = gguf_string(key) + struct.pack("<I", kind)
    if kind == T_ARRAY:
        out += struct.pack("<IQ", element_kind, len(value))
        out += b"".join(gguf_value(element_kind, v) for v in value)
    else:
        out += gguf_value(kind, value)
    return out


def pad(length):
    return b"\0" * ((-length) % ALIGNMENT)


def answer_pieces(answer):
    words = answer.split(" ")
    return [words[0]] + ["\u2581" + w for w in words[1:]]


def unique_pieces(pieces, used):
    """llama.cpp refuses a vocabulary with a token twice, and a token has one successor: a word
    that recurs (within or across answers) is spelt the next time as two pieces not used yet."""
    out = []
    for piece in pieces:
        if piece not in used:
            choice = [piece]
        else:
            splits = [[piece[:k], piece[k:]] for k in range(1, len(piece))]
            choice = next((s for s in splits if s[0] != s[1] and not used.intersection(s)), None)
            if choice is None:
                raise SystemExit("cannot spell %r once more with tokens of its own" % piece)
        used.update(choice)
        out += choice
    return out


def build(default_answer, cues, reads_messages=False):
    """cues: (substring, answer) pairs; the first whose substring occurs in a message wins.
    reads_messages: the prompt holds the messages' text before the start token."""
    answers = [answer for _, answer in cues] + [default_answer]
    starts = ["<|answer%d|>" % i for i in range(len(answers))]
    specials = ["<unk>", "<s>", "</s>"] + starts
    tokens = specials + ["<0x%02X>" % b for b in range(256)]
    types = [TOK_UNKNOWN, TOK_CONTROL, TOK_CONTROL] + [TOK_CONTROL] * len(starts) + [TOK_BYTE] * 256
    eos = 2
    chains = []
    for index, answer in enumerate(answers):
        pieces = unique_pieces(answer_pieces(answer), set(tokens))
        chains.append([3 + index] + list(range(len(tokens), len(tokens) + len(pieces))) + [eos])
        tokens += pieces
        types += [TOK_NORMAL] * len(pieces)
    n_vocab = len(tokens)
    head_dim = 64
    n_head = (n_vocab + head_dim - 1) // head_dim
    n_embd = n_head * head_dim  # one-hot embeddings need n_embd >= n_vocab
    n_ff = 64

    # successor of each token along each answer's chain; every other token is followed by </s>
    successor = [eos] * n_vocab
    for chain in chains:
        for current, following in zip(chain, chain[1:]):
            successor[current] = following

    def zeros(count):
        return [0.0] * count

    token_embd = zeros(n_embd * n_vocab)          # ne = [n_embd, n_vocab]: row t is token t
    for t in range(n_vocab):
        token_embd[t * n_embd + t] = 1.0
    output = zeros(n_embd * n_vocab)              # logits[j] = sum_i output[j][i] * x[i]
    for t in range(n_vocab):
        output[successor[t] * n_embd + t] = 4.0   # x[t] is sqrt(n_embd) after the norm
    ones = [1.0] * n_embd

    tensors = [
        ("token_embd.weight", [n_embd, n_vocab], token_embd),
        ("output_norm.weight", [n_embd], ones),
        ("output.weight", [n_embd, n_vocab], output),
        ("blk.0.attn_norm.weight", [n_embd], ones),
        ("blk.0.attn_q.weight", [n_embd, n_embd], zeros(n_embd * n_embd)),
        ("blk.0.attn_k.weight", [n_embd, n_embd], zeros(n_embd * n_embd)),
        ("blk.0.attn_v.weight", [n_embd, n_embd], zeros(n_embd * n_embd)),
        ("blk.0.attn_output.weight", [n_embd, n_embd], zeros(n_embd * n_embd)),
        ("blk.0.ffn_norm.weight", [n_embd], ones),
        ("blk.0.ffn_gate.weight", [n_embd, n_ff], zeros(n_embd * n_ff)),
        ("blk.0.ffn_up.weight", [n_embd, n_ff], zeros(n_embd * n_ff)),
        ("blk.0.ffn_down.weight", [n_ff, n_embd], zeros(n_ff * n_embd)),
    ]

    choose = "{%% set ns = namespace(start='%s') %%}" % starts[-1]
    for index in reversed(range(len(cues))):
        choose += ("{%% for message in messages %%}{%% if %s in message['content'] %%}"
                   "{%% set ns.start = '%s' %%}{%% endif %%}{%% endfor %%}") % (json.dumps(cues[index][0], ensure_ascii=False), starts[index])
    # The prompt is the start token alone: the messages only pick it. So a request of any length (the
    # program's instructions run to many kilobytes, and every byte would be a token of its own here)
    # costs one token of the context and no time.
    # With --reads-messages the messages' text comes first, a token a byte, so that a request costs
    # what its length costs and the runtime's timings show what it read and what it had cached.
    read = "{% for message in messages %}{{ message['content'] }}{% endfor %}" if reads_messages else ""
    template = choose + read + "{% if add_generation_prompt %}{{ ns.start }}{% endif %}"
    kvs = [
        gguf_kv("general.architecture", T_STRING, "llama"),
        gguf_kv("general.name", T_STRING, "tiny test model"),
        gguf_kv("general.alignment", T_UINT32, ALIGNMENT),
        gguf_kv("llama.context_length", T_UINT32, 4096),
        gguf_kv("llama.embedding_length", T_UINT32, n_embd),
        gguf_kv("llama.block_count", T_UINT32, 1),
        gguf_kv("llama.feed_forward_length", T_UINT32, n_ff),
        gguf_kv("llama.attention.head_count", T_UINT32, n_head),
        gguf_kv("llama.attention.head_count_kv", T_UINT32, n_head),
        gguf_kv("llama.rope.dimension_count", T_UINT32, head_dim),
        gguf_kv("llama.attention.layer_norm_rms_epsilon", T_FLOAT32, 1e-5),
        gguf_kv("llama.vocab_size", T_UINT32, n_vocab),
        gguf_kv("tokenizer.ggml.model", T_STRING, "llama"),
        gguf_kv("tokenizer.ggml.tokens", T_ARRAY, tokens, T_STRING),
        gguf_kv("tokenizer.ggml.scores", T_ARRAY, [0.0] * n_vocab, T_FLOAT32),
        gguf_kv("tokenizer.ggml.token_type", T_ARRAY, types, T_INT32),
        gguf_kv("tokenizer.ggml.unknown_token_id", T_UINT32, 0),
        gguf_kv("tokenizer.ggml.bos_token_id", T_UINT32, 1),
        gguf_kv("tokenizer.ggml.eos_token_id", T_UINT32, eos),
        gguf_kv("tokenizer.ggml.add_bos_token", T_BOOL, True),
        gguf_kv("tokenizer.ggml.add_eos_token", T_BOOL, False),
        gguf_kv("tokenizer.chat_template", T_STRING, template),
    ]

    infos = b""
    data = b""
    for name, dims, values in tensors:
        data += pad(len(data))
        infos += gguf_string(name) + struct.pack("<I", len(dims))
        infos += b"".join(struct.pack("<Q", d) for d in dims)
        infos += struct.pack("<IQ", GGML_F32, len(data))
        data += struct.pack("<%df" % len(values), *values)

    header = GGUF_MAGIC + struct.pack("<IQQ", GGUF_VERSION, len(tensors), len(kvs))
    head = header + b"".join(kvs) + infos
    return head + pad(len(head)) + data


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", required=True, help="the model file to write")
    parser.add_argument("--answer", required=True, help="the answer when no cue matches")
    parser.add_argument("--when", nargs=2, action="append", default=[], metavar=("SUBSTRING", "ANSWER"),
                        help="answer ANSWER when a message contains SUBSTRING (the first cue found wins)")
    parser.add_argument("--reads-messages", action="store_true",
                        help="put the messages' text in the prompt (one token a byte) before the answer")
    args = parser.parse_args()
    with open(args.output, "wb") as out:
        out.write(build(args.answer, [tuple(cue) for cue in args.when], args.reads_messages))


if __name__ == "__main__":
    main()
