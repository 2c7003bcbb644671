/* Zevrol's channel_rcv_data, in place of libssh's: the data is read where it
 * lies in the packet and handed to the callbacks from there. */

/* Bytes held from earlier packets go first: the new ones join them, and the
 * callbacks are given the whole buffer, as libssh does. */
static int rcv_data_after_held(ssh_session session,
                               ssh_channel channel,
                               ssh_buffer buf,
                               uint8_t *data,
                               uint32_t len,
                               int is_stderr)
{
    int rest;

    /* Appends to the stream's buffer, the one buf points to, so held and new bytes stand in order.
       If that fails, no callback runs and the packet still counts as handled. */
    if (channel_default_bufferize(channel, data, len, is_stderr) < 0) {
        return SSH_PACKET_USED;
    }

    ssh_callbacks_iterate(channel->callbacks,
                          ssh_channel_callbacks,
                          channel_data_function) {
        if (ssh_buffer_get(buf) == NULL) {
            break;
        }
        /* Pointer and length are fetched anew for each callback, since the one before may have
           taken bytes. With 100 held and 50 new bytes, a first callback that takes 120 leaves 30
           for the second. */
        rest = ssh_callbacks_iterate_exec(channel_data_function,
                                          channel->session,
                                          channel,
                                          ssh_buffer_get(buf),
                                          ssh_buffer_get_len(buf),
                                          is_stderr);
        /* Despite its name, rest is the number of bytes the callback took, not what remains. Zero
           or less leaves the buffer as it is. */
        if (rest > 0) {
            int rc;
            if (channel->counter != NULL) {
                channel->counter->in_bytes += rest;
            }
            ssh_buffer_pass_bytes(buf, rest);

            /* Follows the removal, so that the bytes just taken no longer count as held when the
               window is worked out. */
            rc = grow_window(session, channel);
            if (rc == SSH_ERROR) {
              return -1;
            }
        }
    }
    ssh_callbacks_iterate_end();

    return SSH_PACKET_USED;
}

/* Nothing is held: the callbacks read the packet itself, and only what they
 * leave is copied into the channel's buffer for later reads. The window
 * grows once that copy is counted. */
static int rcv_data_from_packet(ssh_session session,
                                ssh_channel channel,
                                uint8_t *data,
                                uint32_t len,
                                int is_stderr)
{
    /* left and data move together: data points to the first byte not yet taken, left counts the
       bytes from there to the end. */
    uint32_t left = len;
    int rest;

    ssh_callbacks_iterate(channel->callbacks,
                          ssh_channel_callbacks,
                          channel_data_function) {
        /* Ends the round once the data is used up; a packet with no data calls no callback at all. */
        if (left == 0) {
            break;
        }
        rest = ssh_callbacks_iterate_exec(channel_data_function,
                                          channel->session,
                                          channel,
                                          data,
                                          left,
                                          is_stderr);
        if (rest > 0) {
            /* A callback that claims more than it was given is cut to left. Otherwise left would
               wrap round to a huge number and data would point past the packet. */
            if ((uint32_t)rest > left) {
                rest = (int)left;
            }
            if (channel->counter != NULL) {
                channel->counter->in_bytes += rest;
            }
            data += rest;
            left -= (uint32_t)rest;
        }
    }
    ssh_callbacks_iterate_end();

    /* Of 100 bytes, if the callbacks take 60 and then 10, the last 30 are copied here. The
       packet's memory cannot be relied on after the handler returns, so they must not stay there. */
    if (left > 0 && channel_default_bufferize(channel, data, left, is_stderr) < 0) {
        return SSH_PACKET_USED;
    }
    /* True only if a callback took something. If all of it was held instead, the window stays as
       it is until a later read makes room. */
    if (left < len && grow_window(session, channel) == SSH_ERROR) {
        return -1;
    }

    return SSH_PACKET_USED;
}

/* Handles both kinds of channel data message. The fields are read in wire order, each read moving
   the packet forward, and the checks all come before local_window is reduced, so a rejected packet
   leaves the window unchanged. */
SSH_PACKET_CALLBACK(channel_rcv_data)
{
    ssh_channel channel = NULL;
    ssh_buffer buf = NULL;
    uint8_t *data = NULL;
    uint32_t len;
    int extended, is_stderr = 0;

    (void)user;

    if (type == SSH2_MSG_CHANNEL_DATA) {
        extended = 0;
    } else { /* SSH_MSG_CHANNEL_EXTENDED_DATA */
        extended = 1;
    }

    /* Also takes the channel number off the front of the packet, so it must run before the reads
       below. */
    channel = channel_from_msg(session, packet);
    if (channel == NULL) {
        SSH_LOG(SSH_LOG_FUNCTIONS, "%s", ssh_get_error(session));

        return SSH_PACKET_USED;
    }

    /* Extended data carries a type code between the channel number and the length; it has to be
       read here or it would be taken for the length. */
    if (extended) {
        uint32_t data_type_code, rc;
        rc = ssh_buffer_get_u32(packet, &data_type_code);
        if (rc != sizeof(uint32_t)) {
            SSH_LOG(SSH_LOG_PACKET,
                    "Failed to read data type code: rc = %" PRIu32, rc);

            return SSH_PACKET_USED;
        }
        is_stderr = 1;
        data_type_code = ntohl(data_type_code);
        if (data_type_code != SSH2_EXTENDED_DATA_STDERR) {
            SSH_LOG(SSH_LOG_PACKET, "Invalid data type code %" PRIu32 "!",
                    data_type_code);
        }
    }

    if (ssh_buffer_get_u32(packet, &len) != sizeof(uint32_t)) {
        SSH_LOG(SSH_LOG_PACKET, "Invalid data packet!");

        return SSH_PACKET_USED;
    }
    len = ntohl(len);
    /* len is the sender's claim. Comparing it with the bytes really left keeps the callbacks from
       reading past the packet. */
    if (len > ssh_buffer_get_len(packet)) {
        SSH_LOG(SSH_LOG_PACKET, "Invalid data packet!");

        return SSH_PACKET_USED;
    }
    data = ssh_buffer_get(packet);

    SSH_LOG(SSH_LOG_PACKET,
            "Channel receiving %" PRIu32 " bytes data%s (local win=%" PRIu32
            " remote win=%" PRIu32 ") on channel %" PRIu32 ":%" PRIu32,
            len,
            is_stderr ? " in stderr" : "",
            channel->local_window,
            channel->remote_window,
            channel->local_channel,
            channel->remote_channel);

    if (channel->flags & SSH_CHANNEL_FLAG_CLOSED_REMOTE) {
        SSH_LOG(SSH_LOG_WARNING, "Received data on (remotely) closed channel");
        ssh_set_error(session, SSH_FATAL, "Received data on (remotely) closed channel");
        return SSH_PACKET_USED;
    }

    /* A peer may not send more than the window allows: 1200 bytes against a window of 1000 is a
       fatal session error. The check also keeps the unsigned subtraction below from wrapping. */
    if (len > channel->local_window) {
        SSH_LOG(SSH_LOG_RARE,
                "Data packet too big for our window(%" PRIu32 " vs %" PRIu32 ")",
                len,
                channel->local_window);

        ssh_set_error(session, SSH_FATAL, "Window exceeded");

        return SSH_PACKET_USED;
    }

    /* Charged before any callback runs, because grow_window, called on both paths, works from the
       current window. */
    channel->local_window -= len;
    SSH_LOG(SSH_LOG_PACKET,
            "Channel windows are now (local win=%" PRIu32 " remote win=%" PRIu32 ")",
            channel->local_window,
            channel->remote_window);

    buf = is_stderr ? channel->stderr_buffer : channel->stdout_buffer;
    /* Bytes held on this stream must be delivered before the new ones, or the data would arrive
       out of order. Only the same stream matters: held stderr does not send stdout down the slower
       path. */
    if (buf != NULL && ssh_buffer_get_len(buf) > 0) {
        return rcv_data_after_held(session, channel, buf, data, len, is_stderr);
    }
    return rcv_data_from_packet(session, channel, data, len, is_stderr);
}

