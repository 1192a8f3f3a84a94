#!/usr/bin/env python3
"""Writes a whisper model with large-v3-turbo's shape and random weights, in ggml's file format.

whisper's compute depends on the model's shape, not on its weights: this model costs what the
default model (large-v3-turbo: 32 encoder layers, 4 decoder layers, 1280 wide, 128 mel bands, F16,
1.6 GB) costs to load and to run, without downloading it. Its decoder is shaped as the tests'
model is (make-whisper-test-model.py): the final layer norm's weight is zero and its bias is
end-of-text's embedding, and one vocabulary slot holds the chosen text with three quarters of that
embedding, so every transcription is that text in one token and then ends, whatever the audio.
Real speech decodes a token per word or so; whisper-cli's timings give the cost of each step.

The large matrices repeat one block of random values (the compute reads every byte all the same),
so that 1.6 GB are written in seconds without numpy.

    make-whisper-turbo-model.py --vocabulary encoder.json --text TEXT --output model.bin
"""
import argparse
import functools
import importlib.util
import os
import random
import struct

N_VOCAB = 51866  # multilingual, 100 languages, as large-v3 and its turbo
TOKEN_EOT = 50257  # a multilingual model's end-of-text
TOKEN_BEG = 50365  # its first timestamp token
SLOT = 50000  # the token that holds the heard text
N_AUDIO_CTX = 1500
N_TEXT_CTX = 448
N_STATE = 1280
N_HEAD = 20
N_AUDIO_LAYER = 32
N_TEXT_LAYER = 4
N_MELS = 128
N_FFT = 201
FTYPE_F16 = 1
GGML_F32, GGML_F16 = 0, 1
BLOCK = 1 << 20  # values in the repeated random block


@functools.cache
def test_model_script():
    """The tests' model writer, for its reading of the vocabulary and its layers' layout."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Tests", "EndToEnd", "Fixtures",
                        "make-whisper-test-model.py")
    spec = importlib.util.spec_from_file_location("make_whisper_test_model", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class Writer:
    def __init__(self, out, rng):
        self.out = out
        self.rng = rng
        scale = 1 / N_STATE ** 0.5
        values = [(rng.random() - 0.5) * 2 * scale for _ in range(BLOCK)]
        self.f16 = struct.pack(f"<{BLOCK}e", *values)
        self.f32 = struct.pack(f"<{BLOCK}f", *values)

    def ints(self, *values):
        self.out.write(struct.pack(f"<{len(values)}i", *values))

    def random_bytes(self, count, f16):
        block = self.f16 if f16 else self.f32
        size = count * (2 if f16 else 4)
        whole, rest = divmod(size, len(block))
        for _ in range(whole):
            self.out.write(block)
        self.out.write(block[:rest])

    def tensor(self, name, shape, values=None, f16=False, data=None):
        """One tensor, shape in ggml's order (fastest dimension first): the values given, the raw
        bytes given, or the random block."""
        count = 1
        for n in shape:
            count *= n
        encoded = name.encode()
        self.ints(len(shape), len(encoded), GGML_F16 if f16 else GGML_F32, *shape)
        self.out.write(encoded)
        if data is not None:
            assert len(data) == count * (2 if f16 else 4), name
            self.out.write(data)
        elif values is not None:
            assert len(values) == count, name
            self.out.write(struct.pack(f"<{count}{'e' if f16 else 'f'}", *values))
        else:
            self.random_bytes(count, f16)


def block(w, prefix, cross):
    """A layer as the tests' model lays it out, at this model's width."""
    tests = test_model_script()
    tests.N_STATE = N_STATE
    tests.block(w, prefix, cross)


def token_embedding(w, end):
    """Every token's row from the random block; end-of-text, the first timestamp and the slot as the
    decoder's shape needs them."""
    s = N_STATE
    data = bytearray(2 * s * N_VOCAB)
    for at in range(0, len(data), len(w.f16)):
        piece = w.f16[:len(data) - at]
        data[at:at + len(piece)] = piece
    for token, factor in ((TOKEN_EOT, 1.0), (TOKEN_BEG, 0.5), (SLOT, 0.75)):
        data[2 * s * token:2 * s * (token + 1)] = struct.pack(f"<{s}e", *(factor * x for x in end))
    return bytes(data)


def write_model(out, tokens, text, seed):
    rng = random.Random(seed)
    w = Writer(out, rng)
    s = N_STATE
    w.ints(0x67676D6C)  # "ggml"
    w.ints(N_VOCAB, N_AUDIO_CTX, s, N_HEAD, N_AUDIO_LAYER, N_TEXT_CTX, s, N_HEAD, N_TEXT_LAYER, N_MELS, FTYPE_F16)
    w.ints(N_MELS, N_FFT)
    out.write(struct.pack(f"<{N_MELS * N_FFT}f", *(rng.random() * 0.01 for _ in range(N_MELS * N_FFT))))
    tokens = list(tokens)
    tokens[SLOT] = text.encode()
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
    for i in range(N_AUDIO_LAYER):
        block(w, f"encoder.blocks.{i}", cross=False)

    end = [rng.choice((-1.0, 1.0)) for _ in range(s)]
    w.tensor("decoder.positional_embedding", [s, N_TEXT_CTX])
    w.tensor("decoder.token_embedding.weight", [s, N_VOCAB], f16=True, data=token_embedding(w, end))
    w.tensor("decoder.ln.weight", [s], [0.0] * s)
    w.tensor("decoder.ln.bias", [s], end)
    for i in range(N_TEXT_LAYER):
        block(w, f"decoder.blocks.{i}", cross=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--vocabulary", required=True, help="GPT-2's encoder.json")
    parser.add_argument("--text", required=True, help="what every transcription gives")
    parser.add_argument("--output", required=True, help="the model file to write")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    tokens = test_model_script().text_tokens(args.vocabulary)
    partial = args.output + ".partial"
    with open(partial, "wb") as out:
        write_model(out, tokens, args.text, args.seed)
    os.replace(partial, args.output)


if __name__ == "__main__":
    main()
