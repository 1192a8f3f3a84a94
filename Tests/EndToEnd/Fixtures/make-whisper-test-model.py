#!/usr/bin/env python3
"""Writes a tiny English-only whisper model in ggml's file format, for tests that run whisper-cli.

The model has the real vocabulary of whisper's English tokenizer (GPT-2's byte-level BPE, read from
an encoder.json) and small random weights, so it recognises nothing. Left random it would decode up
to the token limit, which takes minutes; so its decoder is shaped to end every segment at once: the
final layer norm's weight is zero and its bias is the end-of-text token's embedding, which makes the
output of every step that embedding, whose logits end-of-text wins by far. On the first step, where
whisper forbids end-of-text, the first timestamp token (embedding half of end-of-text's) wins
instead. A transcription is then one empty segment.

    make-whisper-test-model.py --vocabulary encoder.json --output model.bin
"""
import argparse
import json
import random
import struct
import sys

N_VOCAB = 51864  # English-only: 50256 text tokens, then end-of-text and whisper's task and timestamp tokens
N_TEXT_TOKENS = 50256
TOKEN_EOT = 50256
TOKEN_BEG = 50363  # the first timestamp token of an English-only model
N_AUDIO_CTX = 1500  # 30 s of audio: whisper's window
N_TEXT_CTX = 448
N_STATE = 32
N_HEAD = 2
N_LAYER = 1
N_MELS = 80
N_FFT = 201
FTYPE_F16 = 1
GGML_F32, GGML_F16 = 0, 1


def byte_decoder():
    """GPT-2's map from the printable characters of encoder.json back to the bytes they stand for."""
    printable = list(range(ord("!"), ord("~") + 1)) + list(range(ord("¡"), ord("¬") + 1)) + \
        list(range(ord("®"), ord("ÿ") + 1))
    chars = printable[:]
    extra = 0
    for b in range(256):
        if b not in printable:
            printable.append(b)
            chars.append(256 + extra)
            extra += 1
    return {chr(c): b for b, c in zip(printable, chars)}


def text_tokens(vocabulary_path):
    with open(vocabulary_path, encoding="utf-8") as f:
        encoder = json.load(f)
    decode = byte_decoder()
    tokens = [None] * N_TEXT_TOKENS
    for text, rank in encoder.items():
        if 0 <= rank < N_TEXT_TOKENS:
            tokens[rank] = bytes(decode[c] for c in text)
    missing = [rank for rank, token in enumerate(tokens) if token is None]
    if missing:
        sys.exit(f"{vocabulary_path}: no token for ranks {missing[:5]}...")
    return tokens


class Writer:
    def __init__(self, out, rng):
        self.out = out
        self.rng = rng

    def ints(self, *values):
        self.out.write(struct.pack(f"<{len(values)}i", *values))

    def tensor(self, name, shape, values=None, f16=False, scale=0.05):
        """One tensor: shape in ggml's order (fastest dimension first); random unless given."""
        count = 1
        for n in shape:
            count *= n
        if values is None:
            values = [(self.rng.random() - 0.5) * 2 * scale for _ in range(count)]
        assert len(values) == count, name
        encoded = name.encode()
        self.ints(len(shape), len(encoded), GGML_F16 if f16 else GGML_F32, *shape)
        self.out.write(encoded)
        self.out.write(struct.pack(f"<{count}{'e' if f16 else 'f'}", *values))


def attention(w, prefix, with_ln=True):
    s = N_STATE
    if with_ln:
        w.tensor(prefix + "_ln.weight", [s], [1.0] * s)
        w.tensor(prefix + "_ln.bias", [s], [0.0] * s)
    for part in ("query", "key", "value", "out"):
        w.tensor(f"{prefix}.{part}.weight", [s, s], f16=True)
        if part != "key":
            w.tensor(f"{prefix}.{part}.bias", [s])


def block(w, prefix, cross):
    s = N_STATE
    attention(w, prefix + ".attn")
    if cross:
        attention(w, prefix + ".cross_attn")
    w.tensor(prefix + ".mlp_ln.weight", [s], [1.0] * s)
    w.tensor(prefix + ".mlp_ln.bias", [s], [0.0] * s)
    w.tensor(prefix + ".mlp.0.weight", [s, 4 * s], f16=True)
    w.tensor(prefix + ".mlp.0.bias", [4 * s])
    w.tensor(prefix + ".mlp.2.weight", [4 * s, s], f16=True)
    w.tensor(prefix + ".mlp.2.bias", [s])


def write_model(out, tokens, seed):
    rng = random.Random(seed)
    w = Writer(out, rng)
    s = N_STATE
    w.ints(0x67676D6C)  # "ggml"
    w.ints(N_VOCAB, N_AUDIO_CTX, s, N_HEAD, N_LAYER, N_TEXT_CTX, s, N_HEAD, N_LAYER, N_MELS, FTYPE_F16)
    w.ints(N_MELS, N_FFT)
    out.write(struct.pack(f"<{N_MELS * N_FFT}f", *(rng.random() * 0.01 for _ in range(N_MELS * N_FFT))))
    w.ints(len(tokens))
    for token in tokens:
        w.ints(len(token))
        out.write(token)

    w.tensor("encoder.positional_embedding", [s, N_AUDIO_CTX])
    w.tensor("encoder.conv1.weight", [3, N_MELS, s], f16=True)
    w.tensor("encoder.conv1.bias", [1, s])
    w.tensor("encoder.conv2.weight", [3, s, s], f16=True)
    w.tensor("encoder.conv2.bias", [1, s])
    w.tensor("encoder.ln_post.weight", [s], [1.0] * s)
    w.tensor("encoder.ln_post.bias", [s], [0.0] * s)
    for i in range(N_LAYER):
        block(w, f"encoder.blocks.{i}", cross=False)

    # End-of-text's embedding is a vector of unit components; the first timestamp's is half of it;
    # every other token's is small and random, so its logit stays far below both.
    end = [rng.choice((-1.0, 1.0)) for _ in range(s)]
    embedding = [(rng.random() - 0.5) * 0.1 for _ in range(s * N_VOCAB)]
    embedding[TOKEN_EOT * s:(TOKEN_EOT + 1) * s] = end
    embedding[TOKEN_BEG * s:(TOKEN_BEG + 1) * s] = [x / 2 for x in end]
    w.tensor("decoder.positional_embedding", [s, N_TEXT_CTX])
    w.tensor("decoder.token_embedding.weight", [s, N_VOCAB], embedding, f16=True)
    w.tensor("decoder.ln.weight", [s], [0.0] * s)
    w.tensor("decoder.ln.bias", [s], end)
    for i in range(N_LAYER):
        block(w, f"decoder.blocks.{i}", cross=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--vocabulary", required=True, help="GPT-2's encoder.json")
    parser.add_argument("--output", required=True, help="the model file to write")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    tokens = text_tokens(args.vocabulary)
    with open(args.output, "wb") as out:
        write_model(out, tokens, args.seed)


if __name__ == "__main__":
    main()
